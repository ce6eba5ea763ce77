#include "cli/run/ConsoleWindow.h"

#include <algorithm>
#include <optional>

#include "payload/McuImage.h"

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

Stage StageOf(UpdateStage stage) {
  return stage == UpdateStage::kMicrocontroller ? Stage::kMicrocontroller : Stage::kSocPackage;
}

MessageIcon IconOf(unsigned type) {
  if (type == MB_ICONERROR) return MessageIcon::kError;
  if (type == MB_ICONINFORMATION) return MessageIcon::kInformation;
  return MessageIcon::kNone;
}

// The bar's positions a stage covers: one step per page of the image in stage one, the rest
// of the bar in stage two.
std::pair<int, int> StageSpan(Stage stage, const ProgressModel& bar) {
  constexpr int kPages = static_cast<int>(kMcuPageCount);
  switch (stage) {
    case Stage::kMicrocontroller:
      return {bar.Low(), kPages};
    case Stage::kSocPackage:
      return {kPages, bar.High()};
    case Stage::kNone:
      break;
  }
  return {bar.Low(), bar.High()};
}

}  // namespace

// The title is the program's name, which the console has no place for.
void ConsoleWindow::SetWindowTitle(const std::string&) {}

void ConsoleWindow::SetFieldText(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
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
    identifyCause_ = device.identified ? std::string() : device.cause;
    if (!ended_) reporter_.DeviceFound(device);
  }
  if (events_ != nullptr) events_->OnDeviceIdentified(device);
}

void ConsoleWindow::StageStarted(UpdateStage stage, std::uint64_t totalBytes) {
  std::lock_guard lock(mutex_);
  stage_ = StageOf(stage);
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
  if (!ended_) reporter_.Note(text);
  if (cause_.empty()) cause_ = identifyCause_;
}

void ConsoleWindow::Finish(ExitStatus status) {
  std::lock_guard lock(mutex_);
  ended_ = true;
  if (finished_) return;
  finished_ = true;
  if (!cause_.empty()) reporter_.Cause(cause_);
  reporter_.Outcome(status);
}

void ConsoleWindow::ShowProgressIfMoved(int before) {
  if (!ended_ && progress_.Pos() != before) reporter_.Progress(CurrentProgress());
}

ProgressReport ConsoleWindow::CurrentProgress() const {
  ProgressReport report{stage_, progress_.Pos(), progress_.High()};
  const auto [low, high] = StageSpan(stage_, progress_);
  const int done = std::clamp(report.position - low, 0, std::max(high - low, 0));
  report.stageFraction = high > low ? static_cast<double>(done) / (high - low) : 0.0;
  report.totalBytes = stageBytes_;
  report.bytes = bytesDone_;
  return report;
}

std::string ConsoleWindow::FieldText(int controlId) const {
  const auto shown = fields_.find(controlId);
  return shown == fields_.end() ? std::string() : shown->second;
}

}  // namespace torva::cli
