#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "cli/run/ProgressText.h"
#include "cli/run/RunEvents.h"
#include "cli/run/SteadyTime.h"

namespace torva::cli {

// The run as prose, for people and plain logs. On a terminal the progress is one bar redrawn
// in place that names the stage and, while the SoC package is served, the bytes, the rate
// and the time left. Elsewhere (a pipe, a log file, CI) a progress line is printed only when
// the stage has moved on by a tenth, so a log holds some twenty lines for a whole update.
// Every field change and every message is printed. Not thread-safe: the caller serialises.
class TextReporter final : public RunReporter {
 public:
  // `verbose`: a failure's cause is printed too ("Cause: ...").
  TextReporter(std::ostream& out, bool terminal, SteadyNow now = RealSteadyNow,
               bool verbose = false);

  void Started(const RunStart& start) override;
  // "Device version: M:V1.15  S:V1.23".
  void FieldChanged(Field field, const std::string& text) override;
  // The fields tell what was found; nothing more to print.
  void DeviceFound(const DeviceReport&) override {}
  void StageStarted(Stage stage) override;
  void Progress(const ProgressReport& progress) override;
  // "Error: Checksum error!"; line breaks in the text become blanks so a box stays one line.
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void Note(const std::string& text) override;
  // The last line is the message or note that ended the run; only an open bar is ended.
  void Cause(const std::string& cause) override;
  void Outcome(ExitStatus status) override;

 private:
  void DrawBar(const ProgressReport& progress);
  void PrintProgressLine(const ProgressReport& progress);
  // The rate and time left of the SoC package, once enough of it has gone to tell.
  std::optional<TransferPace> Pace(const ProgressReport& progress) const;
  void Line(const std::string& text);
  // Ends a bar that is being redrawn, so the next line starts on a line of its own.
  void CloseBar();

  std::ostream& out_;
  const bool terminal_;
  const bool verbose_;
  const SteadyNow now_;
  std::chrono::steady_clock::time_point stageStart_;
  // Tenths of the running stage already printed (without a terminal).
  int printedTenths_ = 0;
  // Characters of the bar as last drawn; 0 while no bar is open.
  std::size_t barWidth_ = 0;
};

}  // namespace torva::cli
