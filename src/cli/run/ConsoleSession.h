#pragma once

#include <atomic>
#include <chrono>
#include <optional>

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
};

// Drives the engine as a user at the dialog would: presses Update whenever the engine
// enables it for a newly identified application-mode device, and ends the run at the first
// message box. Everything else (identification, the re-attach, stage two) is the engine's.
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
  void OnRunEnded(ExitStatus status) override;

 private:
  void Press();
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
  std::optional<ExitStatus> result_;
};

}  // namespace torva::cli
