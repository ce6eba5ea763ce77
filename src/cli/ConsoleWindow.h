#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "cli/ConsoleOutput.h"
#include "cli/UiQueue.h"
#include "core/ProgressModel.h"
#include "core/WindowOps.h"

namespace torva::cli {

// What the console front end needs to hear of the window, told on the engine thread that
// made the call, after the window has taken it in.
class WindowEvents {
 public:
  // The engine has enabled the Update button: an application-mode device is identified.
  virtual void OnUpdateEnabled() = 0;
  // A message box has been shown; every box is the end of a run.
  virtual void OnMessageBox(const std::string& text) = 0;

 protected:
  ~WindowEvents() = default;
};

// The console's window: keeps the fields, the Update button and the progress bar, and prints
// what changes. Calls from the monitor and worker threads are carried out on the calling
// thread under one lock, so they are serialised with the main thread's and never wait for
// the main thread; that keeps a loop from stalling while the main thread sits in the
// shutdown wait. Message boxes are dismissed as soon as they are printed; after the first
// one nothing more is printed.
class ConsoleWindow final : public WindowOps {
 public:
  ConsoleWindow(ConsoleOutput& output, UiQueue& queue) : output_(output), queue_(queue) {}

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
  // Only Shift is ever down, and only while PressUpdate runs with `shift` set.
  bool IsKeyDown(int virtualKey) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void PostToUiThread(std::function<void()> task) override { queue_.Post(std::move(task)); }

  // Clicks Update, with Shift held when `shift` is set, if the button is enabled now; a
  // click on a disabled button does nothing, as on screen. Returns whether it clicked.
  bool PressUpdate(const std::function<void()>& click, bool shift);

  bool UpdateEnabled() const;
  // Whether the device name or device version field shows anything: a device was found and
  // the engine has said what it made of it.
  bool ShowsDevice() const;
  // Prints a line of the console's own, unless a message box has already ended the run.
  void Note(const std::string& text);
  // Nothing more is printed: the run is over, whatever the loops still do while they stop.
  void StopPrinting();

 private:
  void ShowProgressIfMoved(int before);
  std::string FieldText(int controlId) const;

  ConsoleOutput& output_;
  UiQueue& queue_;
  WindowEvents* events_ = nullptr;

  mutable std::mutex mutex_;
  std::map<int, std::string> fields_;
  bool updateEnabled_ = false;
  ProgressModel progress_;
  bool ended_ = false;
  std::atomic<bool> shiftDown_{false};
};

}  // namespace torva::cli
