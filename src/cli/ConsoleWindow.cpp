/*
 * Holds the field texts, button state and progress position behind one mutex, and passes changes
 * on to the console output. State is still recorded after ended_ is set, which silences the output
 * for good, so queries such as ShowsDevice stay current. Listeners and the click callback run with
 * the mutex released, because it is not recursive and they may call straight back into the window.
 */
#include "cli/ConsoleWindow.h"

namespace torva::cli {
namespace {

constexpr char kDeviceLabel[] = "Device";
constexpr char kDeviceVersionLabel[] = "Device version";
constexpr char kFileVersionLabel[] = "File version";

const char* FieldLabel(int controlId) {
  switch (controlId) {
    case IDC_DEVICE:
      return kDeviceLabel;
    case IDC_DEVICE_VERSION:
      return kDeviceVersionLabel;
    case IDC_FILE_VERSION:
      return kFileVersionLabel;
    default:
      return nullptr;
  }
}

}  // namespace

// The title is the program's name, which the console has no place for.
void ConsoleWindow::SetWindowTitle(const std::string&) {}

void ConsoleWindow::SetFieldText(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
  std::string& shown = fields_[controlId];
  // Setting the same text again prints nothing; a text that was cleared and then set again is
  // printed again.
  if (shown == text) return;
  shown = text;
  // An emptied field is the engine forgetting a device; there is nothing to read in it.
  const char* label = FieldLabel(controlId);
  if (!ended_ && label != nullptr && !text.empty()) output_.Field(label, text);
}

void ConsoleWindow::EnableUpdateButton(bool enable) {
  bool enabledNow = false;
  {
    std::lock_guard lock(mutex_);
    // Only the change from disabled to enabled counts, so enabling twice in a row raises one
    // event.
    enabledNow = enable && !updateEnabled_;
    updateEnabled_ = enable;
  }
  if (enabledNow && events_ != nullptr) events_->OnUpdateEnabled();
}

void ConsoleWindow::SetProgressRange(int low, int high) {
  std::lock_guard lock(mutex_);
  const int before = progress_.Pos();
  // A narrower range can itself move the position: at 80, a new range of 0 to 50 puts it at 50,
  // which is then shown.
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

void ConsoleWindow::ShowMessageBox(const std::string& text, const std::string& caption, unsigned) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) output_.Message(caption, text);
    ended_ = true;
  }
  // The event is raised for later boxes too, although only the first is printed.
  if (events_ != nullptr) events_->OnMessageBox(text);
}

bool ConsoleWindow::IsKeyDown(int virtualKey) {
  return virtualKey == VK_LSHIFT && shiftDown_.load();
}

bool ConsoleWindow::PressUpdate(const std::function<void()>& click, bool shift) {
  if (!UpdateEnabled()) return false;
  shiftDown_.store(shift);
  // shiftDown_ is up only for the length of this call, so the click has to read the key state
  // before it returns.
  click();
  shiftDown_.store(false);
  return true;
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
  if (!ended_) output_.Note(text);
}

void ConsoleWindow::StopPrinting() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

// The caller must hold mutex_ and pass the position read before its change.
void ConsoleWindow::ShowProgressIfMoved(int before) {
  if (!ended_ && progress_.Pos() != before) {
    output_.Progress(progress_.Pos(), progress_.Low(), progress_.High());
  }
}

std::string ConsoleWindow::FieldText(int controlId) const {
  const auto field = fields_.find(controlId);
  return field == fields_.end() ? std::string() : field->second;
}

}  // namespace torva::cli
