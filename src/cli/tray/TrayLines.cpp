#include "cli/tray/TrayLines.h"

#include <sstream>

#include "cli/run/TextReporter.h"
#include "cli/tray/TraySummary.h"

namespace torva::cli {
namespace {

constexpr char kUpdatingWords[] = "Updating the devices at ";
constexpr char kPlaceSeparator[] = ", ";

}  // namespace

// A device's run as TextReporter writes it, each whole line passed on with the place before.
class TrayLines::MarkedLane final : public RunReporter {
 public:
  MarkedLane(std::ostream& out, const std::string& place, bool verbose)
      : out_(out), mark_("[" + place + "] "), text_(buffer_, false, RealSteadyNow, verbose) {}

  void Started(const RunStart& start) override {
    Pass([&] { text_.Started(start); });
  }
  void FieldChanged(Field field, const std::string& text) override {
    if (field != Field::kFileVersion) Pass([&] { text_.FieldChanged(field, text); });
  }
  void DeviceFound(const DeviceReport& device) override {
    Pass([&] { text_.DeviceFound(device); });
  }
  void StageStarted(Stage stage) override {
    Pass([&] { text_.StageStarted(stage); });
  }
  void Progress(const ProgressReport& progress) override {
    Pass([&] { text_.Progress(progress); });
  }
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override {
    Pass([&] { text_.Message(caption, text, icon); });
  }
  void Note(const std::string& text) override {
    Pass([&] { text_.Note(text); });
  }
  void Cause(const std::string& cause) override {
    Pass([&] { text_.Cause(cause); });
  }
  void Outcome(ExitStatus status) override {
    Pass([&] { text_.Outcome(status); });
  }

 private:
  template <typename Call>
  void Pass(const Call& call) {
    // The call fills buffer_ through text_, and what it wrote is then split into lines. A last
    // line without a line break gets one, so the next lane's mark starts on a line of its own.
    call();
    std::string line;
    std::istringstream lines(buffer_.str());
    while (std::getline(lines, line)) out_ << mark_ << line << '\n';
    out_ << std::flush;
    // Emptied so that the next event does not print this one's lines again.
    buffer_.str({});
  }

  std::ostream& out_;
  const std::string mark_;
  // Declared before text_, which is constructed on it.
  std::ostringstream buffer_;
  TextReporter text_;
};

TrayLines::TrayLines(std::ostream& out, bool verbose) : out_(out), verbose_(verbose) {}

void TrayLines::Started() {
  out_ << CarriedVersionsLine() << '\n' << std::flush;
}

TrayLines::~TrayLines() = default;

void TrayLines::Begin(const std::vector<std::string>& places) {
  std::string list;
  for (const std::string& place : places) {
    list += (list.empty() ? "" : kPlaceSeparator) + place;
    Arrived(place);
  }
  out_ << kUpdatingWords << list << '\n' << std::flush;
}

std::size_t TrayLines::Arrived(const std::string& place) {
  lanes_.push_back(std::make_unique<MarkedLane>(out_, place, verbose_));
  return lanes_.size() - 1;
}

void TrayLines::Counts(const UnitCounts& counts) {
  Note(counts.text);
}

RunReporter& TrayLines::Lane(std::size_t index) {
  return *lanes_.at(index);
}

void TrayLines::Note(const std::string& text) {
  out_ << text << '\n' << std::flush;
}

void TrayLines::Finish(const std::vector<DeviceResult>& results, ExitStatus) {
  // With no device found there are no results, and neither the blank line nor the table is
  // printed.
  if (!results.empty()) out_ << '\n' << SummaryText(results);
  out_ << std::flush;
}

}  // namespace torva::cli
