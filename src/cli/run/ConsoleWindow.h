#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "cli/run/RunEvents.h"
#include "cli/run/UiQueue.h"
#include "core/ProgressModel.h"
#include "face/WindowOps.h"

namespace torva::cli {

// What the console front end needs to hear of the window, told on the engine thread that
// made the call, after the window has taken it in.
class WindowEvents {
 public:
  // The engine has enabled the Update button: an application-mode device is identified.
  virtual void OnUpdateEnabled() = 0;
  // The engine has found a device and tried to identify it; told on the monitor thread while
  // that device is the one the engine has open.
  virtual void OnDeviceIdentified(const DeviceIdentity& device) = 0;
  // The engine has ended the run, its message box shown.
  virtual void OnRunEnded(ExitStatus status) = 0;

 protected:
  ~WindowEvents() = default;
};

// The console's window: keeps the fields, the Update button and the progress bar, and
// reports what changes, together with the engine's events that the dialog has no place for
// (devices identified, stages started, bytes done, how the run ended). Calls from the monitor and worker threads are
// carried out on the calling thread under one lock, so they are serialised with the main
// thread's and never wait for the main thread; that keeps a loop from stalling while the main
// thread sits in the shutdown wait. Message boxes are dismissed as soon as they are reported;
// after the first one nothing more is reported but the outcome.
class ConsoleWindow final : public WindowOps, public UpdateEvents {
 public:
  ConsoleWindow(RunReporter& reporter, UiQueue& queue) : reporter_(reporter), queue_(queue) {}

  void SetEvents(WindowEvents* events) { events_ = events; }

  void SetWindowTitle(const std::string& text) override;
  void SetFieldText(int controlId, const std::string& text) override;
  void EnableUpdateButton(bool enable) override;

  void SetProgressRange(int low, int high) override;
  void SetProgressStep(int step) override;
  void SetProgressPos(int pos) override;
  void StepProgress() override;
  int GetProgressPos() override;

  void ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  // The console has no keys; force comes from PressUpdate.
  bool IsKeyDown(int) override { return false; }
  bool IsForceRequested() override { return force_.load(); }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void PostToUiThread(std::function<void()> task) override { queue_.Post(std::move(task)); }

  void DeviceIdentified(const DeviceIdentity& device) override;
  void StageStarted(UpdateStage stage, std::uint64_t totalBytes) override;
  // Shown when the bar next moves, which the engine does right after.
  void Progress(UpdateStage stage, std::uint64_t bytesDone, std::uint64_t totalBytes) override;
  void Finished(RunOutcome outcome, const std::string& message, const std::string& cause) override;

  // Clicks Update, asking to force the update when `force` is set, if the button is enabled
  // now; a click on a disabled button does nothing, as on screen. Returns whether it clicked.
  bool PressUpdate(const std::function<void()>& click, bool force);
  // Clicks Update with force asked whether the button is enabled or not: the engine leaves it
  // disabled for a device in OTA mode with nothing pending, which only an explicit --force
  // has served.
  void PressUpdateForced(const std::function<void()>& click);

  bool UpdateEnabled() const;
  // Whether the device name or device version field shows anything: a device was found and
  // the engine has said what it made of it.
  bool ShowsDevice() const;
  // Reports a line of the console's own, unless a message box has already ended the run.
  void Note(const std::string& text);
  // Reports `text` as Note does for a run that ends on a device it could not use, whose
  // cause is then why the device's last identification failed, when that is known.
  void NoteUnusableDevice(const std::string& text);
  // Reports `text` after the engine's last message and before the outcome: what the console
  // knows that the message does not say.
  void NoteAfterMessage(const std::string& text);
  // The run is over: reports the cause the engine gave, if any, and the outcome, and nothing
  // more, whatever the loops still do while they stop. Only the first call counts.
  void Finish(ExitStatus status);

 private:
  void Click(const std::function<void()>& click, bool force);
  void ShowProgressIfMoved(int before);
  ProgressReport CurrentProgress() const;
  std::string FieldText(int controlId) const;

  RunReporter& reporter_;
  UiQueue& queue_;
  WindowEvents* events_ = nullptr;

  mutable std::mutex mutex_;
  std::map<int, std::string> fields_;
  bool updateEnabled_ = false;
  ProgressModel progress_;
  Stage stage_ = std::nullopt;
  std::uint64_t stageBytes_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::string cause_;
  std::string identifyCause_;
  bool ended_ = false;
  bool finished_ = false;
  std::atomic<bool> force_{false};
};

}  // namespace torva::cli
