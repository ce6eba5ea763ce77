#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torva {

// The two stages of an update, in the order they run.
enum class UpdateStage { kMicrocontroller, kSocPackage };

// How a run ended that showed its last message box.
enum class RunOutcome { kUpdated, kUpToDate, kFailed };

// A device found and identified, or found and not identified.
struct DeviceIdentity {
  bool otaMode = false;
  bool identified = false;
  // What the device reported; an OTA-mode device reports its S version alone.
  std::optional<std::uint32_t> mVersion;
  std::optional<std::uint32_t> sVersion;
  // Why a device found was not identified, as far as is known ("" otherwise).
  std::string cause;
};

// What the engine knows, told in types to a front end that reports more than the dialog's
// window shows (the console, its JSON lines). Called on the engine's threads, in the order
// things happen; each has an empty default, so a front end overrides what it reports.
class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;

  virtual void DeviceIdentified(const DeviceIdentity& /*device*/) {}
  virtual void StageStarted(UpdateStage /*stage*/, std::uint64_t /*totalBytes*/) {}
  // Called before the progress bar moves for the same step. Stage one: the image bytes
  // programmed and verified; stage two: the end of the last piece the device was served.
  virtual void Progress(UpdateStage /*stage*/, std::uint64_t /*bytesDone*/,
                        std::uint64_t /*totalBytes*/) {}
  // The run has ended with the message box showing `message`, once the box has returned.
  // `cause`: why a failed run failed, beyond the message: what the system said of the call
  // that failed, or what the engine found wrong ("" when nothing more is known).
  virtual void Finished(RunOutcome /*outcome*/, const std::string& /*message*/,
                        const std::string& /*cause*/) {}
};

}  // namespace torva
