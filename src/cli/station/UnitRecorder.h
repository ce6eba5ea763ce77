#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/run/RunEvents.h"
#include "cli/station/UnitRecord.h"

namespace torva::cli {

// Hears one unit's run on its way to `next` and, at its outcome, hands the unit's record to
// `sink`: the versions its identifications reported, the message or note that says why it
// ended, the cause. The versions after are the carried ones for a part the run programmed or
// served whole, and otherwise the ones the device last reported.
class UnitRecorder final : public RunReporter {
 public:
  using Sink = std::function<void(const UnitRecord&)>;

  // `serial` is asked at the outcome, when the unit's serial number is known if it ever is.
  UnitRecorder(RunReporter& next, std::string station, std::optional<std::string> place,
               std::function<std::optional<std::string>()> serial, Sink sink);

  void Started(const RunStart& start) override;
  void FieldChanged(Field field, const std::string& text) override;
  void DeviceFound(const DeviceReport& device) override;
  void StageStarted(Stage stage) override;
  void Progress(const ProgressReport& progress) override;
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void Note(const std::string& text) override;
  void Cause(const std::string& cause) override;
  void Outcome(ExitStatus status) override;

 private:
  RunReporter& next_;
  const std::function<std::optional<std::string>()> serial_;
  const Sink sink_;
  const std::chrono::steady_clock::time_point steadyStart_;
  UnitRecord record_;
  std::optional<std::uint32_t> mLast_;
  std::optional<std::uint32_t> sLast_;
  bool mcuProgrammed_ = false;
  bool socServed_ = false;
};

}  // namespace torva::cli
