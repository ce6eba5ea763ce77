#include "cli/run/TextReporter.h"

#include <algorithm>
#include <cmath>

namespace torva::cli {
namespace {

constexpr char kLogLabel[] = "Log";
constexpr char kCauseLabel[] = "Cause";
constexpr char kNoLogPlace[] = "no directory can be written; the update goes on without a log";
constexpr char kMicrocontrollerStage[] = "Stage 1 of 2: programming the microcontroller";
constexpr char kSocPackageStage[] = "Stage 2 of 2: serving the SoC package";
constexpr char kProgressLabel[] = "Progress: ";
constexpr char kDetailGap[] = "  ";

constexpr int kBarCells = 16;
// Wide enough for the longer stage label and a blank, so both bars line up.
constexpr std::size_t kBarLabelWidth = 16;
constexpr int kTenths = 10;
// Below this, a rate is mostly the time the first piece took to be asked for.
constexpr std::chrono::milliseconds kPaceSettle{500};

// Rounds down and stays within 0 to 10: 0.29 gives 2, and a fraction of 1.2 still gives 10.
int Tenths(double fraction) {
  // A hair's allowance, so 0.7 of the way counts as seven tenths whatever the rounding.
  return std::clamp(static_cast<int>(std::floor(fraction * kTenths + 1e-9)), 0, kTenths);
}

}  // namespace

// stageStart_ is filled by calling now_, so now_ must stay declared before it in the class:
// members are initialised in the order of declaration.
TextReporter::TextReporter(std::ostream& out, bool terminal, SteadyNow now, bool verbose)
    : out_(out),
      terminal_(terminal),
      verbose_(verbose),
      now_(std::move(now)),
      stageStart_(now_()) {}

void TextReporter::Started(const RunStart& start) {
  // No path at all means no log was asked for and nothing is printed; an empty path means it was
  // asked for but has no place, which is told.
  if (!start.logPath) return;
  Line(Labelled(kLogLabel, start.logPath->empty() ? kNoLogPlace : *start.logPath));
}

void TextReporter::FieldChanged(Field field, const std::string& text) {
  Line(FieldLine(field, text));
}

void TextReporter::StageStarted(Stage stage) {
  stageStart_ = now_();
  printedTenths_ = 0;
  if (stage != std::nullopt) {
    Line(stage == UpdateStage::kSocPackage ? kSocPackageStage : kMicrocontrollerStage);
  }
}

void TextReporter::Progress(const ProgressReport& progress) {
  if (terminal_) return DrawBar(progress);
  const int tenths = Tenths(progress.stageFraction);
  // Compares whole tenths, so a jump from 0.18 to 0.45 prints one line, not three, and nothing is
  // printed below the first tenth.
  if (tenths <= printedTenths_) return;
  printedTenths_ = tenths;
  PrintProgressLine(progress);
}

void TextReporter::Message(const std::string& caption, const std::string& text, MessageIcon) {
  Line(MessageLine(caption, text));
}

void TextReporter::Note(const std::string& text) {
  Line(text);
}

void TextReporter::Cause(const std::string& cause) {
  if (verbose_) Line(Labelled(kCauseLabel, cause));
}

// The status is not printed. Ending the bar here lets whatever the terminal shows next start on a
// fresh line.
void TextReporter::Outcome(ExitStatus) {
  CloseBar();
  out_ << std::flush;
}

void TextReporter::DrawBar(const ProgressReport& progress) {
  std::string label = StageLabel(progress.stage);
  // A blank always follows the label: one of 10 characters is padded to 16, one of 18 grows to 19.
  label.resize(std::max(label.size() + 1, kBarLabelWidth), ' ');
  const std::string bar = label + "[" + BarCells(progress.stageFraction, kBarCells) + "]" +
                          kDetailGap + ProgressDetail(progress, Pace(progress));
  // Blanks over whatever a longer bar left behind.
  const std::size_t blanks = barWidth_ > bar.size() ? barWidth_ - bar.size() : 0;
  // The carriage return goes back to the start of the line, so the new bar overwrites the old:
  // after 40 characters, a bar of 36 is followed by 4 blanks.
  out_ << '\r' << bar << std::string(blanks, ' ') << std::flush;
  barWidth_ = bar.size();
}

void TextReporter::PrintProgressLine(const ProgressReport& progress) {
  std::string line =
      kProgressLabel + std::to_string(progress.position) + "/" + std::to_string(progress.high);
  const std::string detail = ProgressDetail(progress, Pace(progress));
  if (!detail.empty()) line += kDetailGap + Labelled(StageLabel(progress.stage), detail);
  Line(line);
}

std::optional<TransferPace> TextReporter::Pace(const ProgressReport& progress) const {
  const auto elapsed = now_() - stageStart_;
  if (progress.stage != UpdateStage::kSocPackage || elapsed < kPaceSettle || progress.bytes == 0) {
    return std::nullopt;
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(progress.bytes) / seconds;
  const double left =
      static_cast<double>(progress.totalBytes - std::min(progress.bytes, progress.totalBytes));
  return TransferPace{rate, left / rate};
}

void TextReporter::Line(const std::string& text) {
  CloseBar();
  out_ << text << '\n' << std::flush;
}

void TextReporter::CloseBar() {
  if (barWidth_ == 0) return;
  out_ << '\n';
  barWidth_ = 0;
}

}  // namespace torva::cli
