#include "cli/tray/TrayScreen.h"

#include <algorithm>

#include "cli/run/ProgressText.h"
#include "cli/tray/TraySummary.h"

namespace torva::cli {
namespace {

constexpr char kFindingPhase[] = "finding";
constexpr char kCursorUpStart[] = "\x1b[";
constexpr char kCursorUpEnd[] = "A";
constexpr char kClearToEnd[] = "\x1b[K";
constexpr std::size_t kPhaseWidth = 17;
constexpr int kBarCells = 20;
constexpr std::chrono::milliseconds kRedrawPeriod{100};
constexpr int kPercent = 100;

}  // namespace

// One device's line: what its run has reported so far.
class TrayScreen::Row final : public RunReporter {
 public:
  explicit Row(std::string place) : place_(std::move(place)) {}

  void Started(const RunStart&) override {}
  // The carried versions are the same on every line; the device's own fields say more.
  void FieldChanged(Field field, const std::string& text) override {
    if (field != Field::kFileVersion) Say(FieldLine(field, text));
  }
  void DeviceFound(const DeviceReport&) override {}
  void StageStarted(Stage stage) override {
    phase_ = StageLabel(stage);
    changed_ = true;
  }
  void Progress(const ProgressReport& progress) override {
    // A range of zero or less counts as no progress, which also avoids dividing by zero.
    fraction_ = progress.high > 0 ? static_cast<double>(progress.position) / progress.high : 0.0;
    changed_ = true;
  }
  void Message(const std::string& caption, const std::string& text, MessageIcon) override {
    Say(MessageLine(caption, text));
  }
  void Note(const std::string& text) override { Say(text); }
  void Outcome(ExitStatus status) override {
    phase_ = ExitStatusName(status);
    changed_ = true;
  }

  bool Changed() const { return changed_; }
  const std::string& Place() const { return place_; }
  std::string Text(std::size_t placeWidth) {
    changed_ = false;
    const int percent = static_cast<int>(std::clamp(fraction_, 0.0, 1.0) * kPercent);
    const std::string percentText = std::to_string(percent) + "%";
    return Padded(place_, placeWidth) + Padded(phase_, kPhaseWidth) + "[" +
           BarCells(fraction_, kBarCells) + "] " + std::string(4 - percentText.size(), ' ') +
           percentText + "  " + last_;
  }

 private:
  void Say(const std::string& text) {
    last_ = text;
    changed_ = true;
  }

  const std::string place_;
  std::string phase_ = kFindingPhase;
  double fraction_ = 0.0;
  std::string last_;
  bool changed_ = true;
};

// At least 2 columns, so that columns_ - 1 in WriteLine leaves room for one character and a zero
// or negative width does not become a huge unsigned one.
TrayScreen::TrayScreen(std::ostream& out, int columns, SteadyNow now)
    : out_(out), columns_(static_cast<std::size_t>(std::max(columns, 2))), now_(std::move(now)) {}

TrayScreen::~TrayScreen() = default;

void TrayScreen::Started() {
  out_ << CarriedVersionsLine() << '\n' << std::flush;
}

void TrayScreen::Begin(const std::vector<std::string>& places) {
  for (const std::string& place : places) Arrived(place);
  Draw();
}

std::size_t TrayScreen::Arrived(const std::string& place) {
  placeWidth_ = std::max(placeWidth_, place.size() + 2);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->Place() != place) continue;
    rows_[i] = std::make_unique<Row>(place);
    return i;
  }
  rows_.push_back(std::make_unique<Row>(place));
  return rows_.size() - 1;
}

void TrayScreen::Counts(const UnitCounts& counts) {
  counts_ = counts.text;
  countsChanged_ = true;
}

RunReporter& TrayScreen::Lane(std::size_t index) {
  return *rows_.at(index);
}

// Printed above the device lines, which are drawn again below it.
void TrayScreen::Note(const std::string& text) {
  BackToFirstRow();
  WriteLine(text);
  // The note now stands where the first row was. With 0 here Draw does not climb back over it but
  // writes the rows below; three rows thus end one line further down.
  drawnRows_ = 0;
  Draw();
}

void TrayScreen::Tick() {
  const bool changed =
      countsChanged_ ||
      std::any_of(rows_.begin(), rows_.end(), [](const auto& row) { return row->Changed(); });
  if (changed && now_() - lastDraw_ >= kRedrawPeriod) Draw();
}

void TrayScreen::Finish(const std::vector<DeviceResult>& results, ExitStatus) {
  if (!rows_.empty() || !counts_.empty()) Draw();
  if (!results.empty()) out_ << '\n' << SummaryText(results);
  out_ << std::flush;
}

// The cursor goes back to the first device line and every line is written anew.
void TrayScreen::Draw() {
  BackToFirstRow();
  for (const auto& row : rows_) WriteLine(row->Text(placeWidth_));
  if (!counts_.empty()) WriteLine(counts_);
  out_ << std::flush;
  drawnRows_ = rows_.size() + (counts_.empty() ? 0 : 1);
  countsChanged_ = false;
  lastDraw_ = now_();
}

void TrayScreen::BackToFirstRow() {
  // Skipped for zero rows, since terminals take a count of 0 as 1 and would move up a line.
  if (drawnRows_ > 0) out_ << kCursorUpStart << drawnRows_ << kCursorUpEnd << '\r';
}

// One column short of the width, so that even a full line never wraps.
void TrayScreen::WriteLine(const std::string& text) {
  out_ << text.substr(0, columns_ - 1) << kClearToEnd << '\n';
}

}  // namespace torva::cli
