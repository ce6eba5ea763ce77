#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "cli/ConsoleWindow.h"
#include "cli/ExitStatus.h"
#include "cli/UiQueue.h"
#include "core/UpdateFirmwareDlg.h"

namespace torva::cli {

struct SessionOptions {
  bool force = false;
  // How long to wait for a device before the first press of Update; empty: for ever.
  std::optional<std::chrono::milliseconds> wait;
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
  void OnMessageBox(const std::string& text) override;

 private:
  void Press();
  void Finish(ExitStatus status);
  // At the end of the wait with Update not yet pressed: no device, a device that can't be
  // updated, or one still being identified (then the wait goes on until it is shown).
  void CheckWaitOver();

  CUpdateFirmwareDlg& dialog_;
  ConsoleWindow& window_;
  UiQueue& queue_;
  const SessionOptions options_;

  // Main thread only.
  bool pressed_ = false;
  std::optional<ExitStatus> result_;
};

}  // namespace torva::cli
