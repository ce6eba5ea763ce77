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
      Finish(options_.interruptedStatus());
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

// On the monitor thread, which wrote the device's path and holds it until the next search.
void ConsoleSession::OnDeviceIdentified(const DeviceIdentity& device) {
  Found found{device, std::nullopt, dialog_.m_bStageTwoPending.load() != 0};
  if (!device.otaMode) found.place = dialog_.Hid().PlaceOf(dialog_.m_szDevicePath);
  queue_.Post([this, found] { TakeFound(found); });
}

void ConsoleSession::OnRunEnded(ExitStatus status) {
  queue_.Post([this, status] {
    if (!result_ && servedOtaDevice_ && status == kExitUpdated) {
      window_.NoteAfterMessage(kSocAloneNote);
    }
    Finish(status);
  });
}

void ConsoleSession::Press() {
  if (result_) return;
  if (window_.PressUpdate([this] { dialog_.OnBnClickedUpdate(); }, options_.force)) {
    pressed_ = true;
  }
}

void ConsoleSession::TakeFound(const Found& found) {
  if (result_) return;
  if (!found.device.otaMode) {
    if (!pressed_) pressedPlace_ = found.place;
    if (pressed_ && found.pending) EndAfterHandOver(found);
  } else if (found.device.identified && !found.pending && !pressed_ && options_.force) {
    ServeOtaDevice();
  }
}

// The engine shows the device and keeps the update pending, as the dialog does for a person
// who may press Update again; nobody will here, and it would wait for ever.
void ConsoleSession::EndAfterHandOver(const Found& found) {
  const char* note = kApplicationModeAfterHandOverNote;
  if (found.place && pressedPlace_) {
    note =
        *found.place == *pressedPlace_ ? kBackInApplicationModeNote : kOtherDeviceAfterHandOverNote;
  }
  window_.NoteUnusableDevice(note);
  Finish(kExitFailed);
}

// Stage two runs for whatever device is open in OTA mode once Update is pressed; the engine
// only leaves the button disabled.
void ConsoleSession::ServeOtaDevice() {
  window_.Note(kServingOtaDeviceNote);
  window_.PressUpdateForced([this] { dialog_.OnBnClickedUpdate(); });
  pressed_ = true;
  servedOtaDevice_ = true;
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
