#include "cli/run/ConsoleSession.h"

#include "cli/run/ConsoleNotes.h"

namespace torva::cli {
namespace {

// How often the main thread looks at the interrupt flag and the wait while no task comes.
constexpr std::chrono::milliseconds kIdleWake{100};

}  // namespace

ConsoleSession::ConsoleSession(CUpdateFirmwareDlg& dialog, ConsoleWindow& window, UiQueue& queue,
                               SessionOptions options)
    : dialog_(dialog), window_(window), queue_(queue), options_(options) {}

ExitStatus ConsoleSession::Run(const std::atomic<bool>& stop) {
  const auto start = UiQueue::Clock::now();
  window_.SetEvents(this);
  dialog_.OnInitDialog();
  while (!result_) {
    queue_.RunUntil(UiQueue::Clock::now() + kIdleWake);
    if (result_) break;
    if (stop.load()) {
      window_.Note(kInterruptedNote);
      Finish(kExitFailed);
    } else if (!pressed_ && options_.wait && UiQueue::Clock::now() - start >= *options_.wait) {
      CheckWaitOver(UiQueue::Clock::now() - start);
    }
  }
  window_.Finish(*result_);
  return *result_;
}

void ConsoleSession::OnUpdateEnabled() {
  queue_.Post([this] { Press(); });
}

void ConsoleSession::OnRunEnded(ExitStatus status) {
  queue_.Post([this, status] { Finish(status); });
}

void ConsoleSession::Press() {
  if (result_) return;
  if (window_.PressUpdate([this] { dialog_.OnBnClickedUpdate(); }, options_.force)) {
    pressed_ = true;
  }
}

void ConsoleSession::Finish(ExitStatus status) {
  if (!result_) result_ = status;
}

void ConsoleSession::CheckWaitOver(UiQueue::Clock::duration waited) {
  if (window_.UpdateEnabled()) return;  // its press is already queued
  if (window_.ShowsDevice()) {
    window_.NoteUnusableDevice(kNotReadyNote);
    Finish(kExitFailed);
  } else if (dialog_.m_hDevice.load() == kNoDevice) {
    window_.Note(kNoDeviceNote);
    Finish(kExitNoDevice);
  } else if (waited >= *options_.wait + options_.identifyAllowance) {
    // The device was found before the wait ended, so its identification has had all the
    // time it may take: the engine's loop is stuck in an exchange that never ends.
    window_.Note(kNoAnswerNote);
    Finish(kExitFailed);
  }
}

}  // namespace torva::cli
