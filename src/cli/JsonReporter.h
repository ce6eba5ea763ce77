#pragma once

#include <ostream>
#include <string_view>

#include "cli/JsonObject.h"
#include "cli/RunEvents.h"
#include "cli/SteadyTime.h"

namespace torva::cli {

// --json: every event as one JSON object on a line of its own, flushed at once, so that a
// production line or a test harness reads the run as it happens and never parses prose.
// Every object starts with "event" (its kind) and "time_ms" (milliseconds since the program
// started). Not thread-safe: the caller serialises.
class JsonReporter final : public RunReporter {
 public:
  explicit JsonReporter(std::ostream& out, SteadyNow now = RealSteadyNow);

  void Started(const RunStart& start) override;
  void FieldChanged(Field field, const std::string& text) override;
  void DeviceFound(const DeviceReport& device) override;
  void StageStarted(Stage stage) override;
  void Progress(const ProgressReport& progress) override;
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void Note(const std::string& text) override;
  void Outcome(ExitStatus status) override;

  // What --version prints with --json.
  void Version();

 private:
  // The one place that writes an event: the members every event carries, then its own.
  void Emit(std::string_view kind, const JsonObject& members);

  std::ostream& out_;
  const SteadyNow now_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace torva::cli
