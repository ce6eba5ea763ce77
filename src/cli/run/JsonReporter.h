#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/run/RunEvents.h"
#include "cli/run/SteadyTime.h"

namespace torva::cli {

// --json: every event as one JSON object on a line of its own, flushed at once, so that a
// production line or a test harness reads the run as it happens and never parses prose.
// Every object starts with "event" (its kind) and "time_ms" (milliseconds since the program
// started). Not thread-safe: the caller serialises.
class JsonReporter final : public RunReporter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit JsonReporter(std::ostream& out, SteadyNow now = RealSteadyNow);
  // Every event also carries "place", third: the USB port of the device it is about, or
  // null for an event about no one device. Times count from `start`.
  JsonReporter(std::ostream& out, SteadyNow now, TimePoint start, std::optional<std::string> place);

  void Started(const RunStart& start) override;
  void FieldChanged(Field field, const std::string& text) override;
  void DeviceFound(const DeviceReport& device) override;
  void StageStarted(Stage stage) override;
  void Progress(const ProgressReport& progress) override;
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void Note(const std::string& text) override;
  // Held for the outcome, which carries it as "cause".
  void Cause(const std::string& cause) override { cause_ = cause; }
  void Outcome(ExitStatus status) override;

  // What --version prints with --json.
  void Version();
  // --list: the device at this reporter's place is present (null: a device whose place
  // cannot be told).
  void Present(bool otaMode, std::uint16_t productId, const std::optional<std::string>& serial);
  // A note with members of its own beyond its text.
  void NoteWith(const std::string& text, const nlohmann::ordered_json& more);
  // A station: a unit has arrived at this reporter's place and its run starts; its USB serial
  // number, null when it has none.
  void Arrival(const std::optional<std::string>& serial);
  // --all: how the update of the device at this reporter's place ended, and the message or
  // note that says why.
  void Summary(ExitStatus status, const std::string& text);

 private:
  // The one place that writes an event: the members every event carries, then its own.
  void Emit(std::string_view kind, const nlohmann::ordered_json& members);

  std::ostream& out_;
  const SteadyNow now_;
  const TimePoint start_;
  const bool placed_;
  const std::optional<std::string> place_;
  std::string cause_;
};

}  // namespace torva::cli
