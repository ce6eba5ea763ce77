#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/run/ConsoleWindow.h"
#include "cli/run/ExitStatus.h"
#include "cli/run/UiQueue.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/IdentifyLimits.h"

namespace torva::cli {

// How long a device found within the wait may go on being identified after the wait: as long
// as identification takes at most, and a second more for the exchange in progress when its
// time is up and for a loaded machine.
inline constexpr std::chrono::milliseconds kIdentifyAllowance =
    std::chrono::milliseconds{identify::kLongestIdentificationMs} + std::chrono::seconds{1};

struct SessionOptions {
  bool force = false;
  // How long to wait for a device before the first press of Update; empty: for ever.
  std::optional<std::chrono::milliseconds> wait;
  std::chrono::milliseconds identifyAllowance = kIdentifyAllowance;
  // The status of a run ended by a stop request: which request it was decides.
  std::function<ExitStatus()> interruptedStatus = [] { return kExitInterrupted; };
};

// Drives the engine as a user at the dialog would: presses Update whenever the engine
// enables it for a newly identified application-mode device, and ends the run at the first
// message box. Everything else (identification, the re-attach, stage two) is the engine's.
// Once pressed, a run ends by the engine's message box, or, where the engine would wait on
// for a person to act, with a note of its own: when a device in application mode comes after
// the hand-over (the engine keeps the update pending and would wait for a press that never
// comes). Before the press the wait bounds it. With force, a device found in OTA mode with
// nothing pending is served its package instead of being left there.
// Runs the main thread's queue, which is the engine's UI thread.
class ConsoleSession final : public WindowEvents {
 public:
  ConsoleSession(CUpdateFirmwareDlg& dialog, ConsoleWindow& window, UiQueue& queue,
                 SessionOptions options);

  // Starts the engine and runs the queue until the run ends: by a message box, by the wait
  // running out before any press, or by `stop` (an interrupt). Reports the outcome; shutdown
  // is the caller's.
  ExitStatus Run(const std::atomic<bool>& stop);

  void OnUpdateEnabled() override;
  void OnDeviceIdentified(const DeviceIdentity& device) override;
  void OnRunEnded(ExitStatus status) override;

 private:
  // What the monitor thread knew when it identified a device: its place (nullopt when it
  // cannot be told) and whether the hand-over was pending.
  struct Found {
    DeviceIdentity device;
    std::optional<std::string> place;
    bool pending = false;
  };

  void Press();
  void TakeFound(const Found& found);
  // A device in application mode has come after the hand-over: the run ends, saying which.
  void EndAfterHandOver(const Found& found);
  void ServeOtaDevice();
  void Finish(ExitStatus status);
  // At the end of the wait with Update not yet pressed: no device, a device that can't be
  // updated, or one still being identified (then the wait goes on until it is shown, or
  // until identification has had all its time: `waited` is how long the run has waited).
  void CheckWaitOver(UiQueue::Clock::duration waited);

  CUpdateFirmwareDlg& dialog_;
  ConsoleWindow& window_;
  UiQueue& queue_;
  const SessionOptions options_;

  // Main thread only.
  bool pressed_ = false;
  // The device was served in OTA mode with nothing pending: its stage one is not known.
  bool servedOtaDevice_ = false;
  // The place of the application-mode device last found before the press: the one updated.
  std::optional<std::string> pressedPlace_;
  std::optional<ExitStatus> result_;
};

}  // namespace torva::cli
