/*
 * Turns the engine's window calls and events into reporter calls, storing the latest state so that
 * a repeated field text or bar position is not reported again. State changes and reports happen
 * together under mutex_, so reports from several threads keep the order of the changes. A message
 * box sets ended_, which silences ordinary reports; Finish then gives the cause and outcome once.
 * Listener callbacks and the click run with the lock released, because they may re-enter the
 * window.
 */
#include "cli/run/ConsoleWindow.h"

#include <optional>

#include "update/RunPresenter.h"

namespace torva::cli {
namespace {

std::optional<Field> FieldOf(int controlId) {
  switch (controlId) {
    case IDC_DEVICE:
      return Field::kDevice;
    case IDC_DEVICE_VERSION:
      return Field::kDeviceVersion;
    case IDC_FILE_VERSION:
      return Field::kFileVersion;
    default:
      return std::nullopt;
  }
}

MessageIcon IconOf(unsigned type) {
  if (type == MB_ICONERROR) return MessageIcon::kError;
  if (type == MB_ICONINFORMATION) return MessageIcon::kInformation;
  return MessageIcon::kNone;
}

}  // namespace

// The title is the program's name, which the console has no place for.
void ConsoleWindow::SetWindowTitle(const std::string&) {}

void ConsoleWindow::SetFieldText(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
  // An id not seen before starts as an empty string, so clearing a field that was never set
  // returns early. The text is stored even after the run has ended; only the report is held back.
  std::string& shown = fields_[controlId];
  if (shown == text) return;
  shown = text;
  // An emptied field is the engine forgetting a device; there is nothing to read in it.
  const auto field = FieldOf(controlId);
  if (!ended_ && field && !text.empty()) reporter_.FieldChanged(*field, text);
}

void ConsoleWindow::EnableUpdateButton(bool enable) {
  bool enabledNow = false;
  {
    std::lock_guard lock(mutex_);
    // True only on the change from disabled to enabled: enabling twice tells the listener once,
    // while disabling and enabling again tells it anew.
    enabledNow = enable && !updateEnabled_;
    updateEnabled_ = enable;
  }
  if (enabledNow && events_ != nullptr) events_->OnUpdateEnabled();
}

void ConsoleWindow::SetProgressRange(int low, int high) {
  std::lock_guard lock(mutex_);
  const int before = progress_.Pos();
  progress_.SetRange(low, high);
  ShowProgressIfMoved(before);
}

void ConsoleWindow::SetProgressStep(int step) {
  std::lock_guard lock(mutex_);
  progress_.SetStep(step);
}

void ConsoleWindow::SetProgressPos(int pos) {
  std::lock_guard lock(mutex_);
  const int before = progress_.Pos();
  progress_.SetPos(pos);
  ShowProgressIfMoved(before);
}

void ConsoleWindow::StepProgress() {
  std::lock_guard lock(mutex_);
  const int before = progress_.Pos();
  progress_.StepIt();
  ShowProgressIfMoved(before);
}

int ConsoleWindow::GetProgressPos() {
  std::lock_guard lock(mutex_);
  return progress_.Pos();
}

void ConsoleWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                   unsigned type) {
  std::lock_guard lock(mutex_);
  if (!ended_) reporter_.Message(caption, text, IconOf(type));
  ended_ = true;
}

void ConsoleWindow::DeviceIdentified(const DeviceIdentity& device) {
  {
    std::lock_guard lock(mutex_);
    // A successful identification clears the cause, so that NoteUnusableDevice does not blame an
    // earlier device's failure on this one.
    identifyCause_ = device.identified ? std::string() : device.cause;
    if (!ended_) reporter_.DeviceFound(device);
  }
  if (events_ != nullptr) events_->OnDeviceIdentified(device);
}

void ConsoleWindow::StageStarted(UpdateStage stage, std::uint64_t totalBytes) {
  std::lock_guard lock(mutex_);
  stage_ = stage;
  stageBytes_ = totalBytes;
  bytesDone_ = 0;
  if (!ended_) reporter_.StageStarted(stage_);
}

void ConsoleWindow::Progress(UpdateStage, std::uint64_t bytesDone, std::uint64_t) {
  std::lock_guard lock(mutex_);
  bytesDone_ = bytesDone;
}

void ConsoleWindow::Finished(RunOutcome outcome, const std::string&, const std::string& cause) {
  {
    std::lock_guard lock(mutex_);
    // The first non-empty cause is kept. It is stored before the listener hears of the end, so
    // that Finish finds it.
    if (cause_.empty()) cause_ = cause;
  }
  if (events_ != nullptr) events_->OnRunEnded(ExitStatusFor(outcome));
}

bool ConsoleWindow::PressUpdate(const std::function<void()>& click, bool force) {
  if (!UpdateEnabled()) return false;
  Click(click, force);
  return true;
}

void ConsoleWindow::PressUpdateForced(const std::function<void()>& click) {
  Click(click, /*force=*/true);
}

void ConsoleWindow::Click(const std::function<void()>& click, bool force) {
  // Force holds only while click runs, so whatever asks IsForceRequested has to do so before click
  // returns.
  force_.store(force);
  click();
  force_.store(false);
}

bool ConsoleWindow::UpdateEnabled() const {
  std::lock_guard lock(mutex_);
  return updateEnabled_;
}

bool ConsoleWindow::ShowsDevice() const {
  std::lock_guard lock(mutex_);
  return !FieldText(IDC_DEVICE).empty() || !FieldText(IDC_DEVICE_VERSION).empty();
}

void ConsoleWindow::Note(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!ended_) reporter_.Note(text);
}

void ConsoleWindow::NoteUnusableDevice(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Calls the reporter directly because Note would lock mutex_ a second time on the same thread,
  // which std::mutex does not allow.
  if (!ended_) reporter_.Note(text);
  if (cause_.empty()) cause_ = identifyCause_;
}

void ConsoleWindow::NoteAfterMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Tests finished_ rather than ended_, since the message box has already set ended_ by now.
  if (!finished_) reporter_.Note(text);
}

void ConsoleWindow::Finish(ExitStatus status) {
  std::lock_guard lock(mutex_);
  // Silences the loops also when no message box came, as after an interrupt or a wait that ran
  // out.
  ended_ = true;
  if (finished_) return;
  finished_ = true;
  if (!cause_.empty()) reporter_.Cause(cause_);
  reporter_.Outcome(status);
}

void ConsoleWindow::ShowProgressIfMoved(int before) {
  // The caller holds mutex_ and passes the position read before its change; going from 40 to 40
  // reports nothing, even if the range changed.
  if (!ended_ && progress_.Pos() != before) reporter_.Progress(CurrentProgress());
}

ProgressReport ConsoleWindow::CurrentProgress() const {
  ProgressReport report{stage_, progress_.Pos(), progress_.High()};
  report.stageFraction = StageFraction(stage_, progress_.Pos(), progress_.Low(), progress_.High());
  report.totalBytes = stageBytes_;
  report.bytes = bytesDone_;
  return report;
}

std::string ConsoleWindow::FieldText(int controlId) const {
  const auto shown = fields_.find(controlId);
  return shown == fields_.end() ? std::string() : shown->second;
}

}  // namespace torva::cli
