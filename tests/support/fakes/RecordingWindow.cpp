/*
 * Logs each window call and keeps beside the log the state those calls leave: title, field texts,
 * button, progress bar. An override holds m_lock while it changes the state and calls Record, so a
 * reader never sees a logged call without its effect. Record also raises a generation count, which
 * WaitUntil uses to notice new calls. Posted tasks stay queued until RunPostedTasks or PumpUntil
 * runs them. Those tasks, the message box hook and the awaited conditions all run with the lock
 * released, so they may use the window themselves.
 */
#include "fakes/RecordingWindow.h"

#include <algorithm>
#include <utility>

namespace torva::testing {

using Op = WindowCall::Op;

void RecordingWindow::Record(WindowCall call) {
  // Callers hold m_lock.
  m_calls.push_back(std::move(call));
  // Goes up with each call and is not reset by ClearCalls, so WaitUntil can tell that a call came
  // even if the list has been emptied since.
  ++m_generation;
  m_changed.notify_all();
}

void RecordingWindow::SetWindowTitle(const std::string& text) {
  std::lock_guard lock(m_lock);
  m_title = text;
  Record({.op = Op::SetWindowTitle, .text = text});
}

void RecordingWindow::SetFieldText(int controlId, const std::string& text) {
  std::lock_guard lock(m_lock);
  m_fields[controlId] = text;
  Record({.op = Op::SetFieldText, .controlId = controlId, .text = text});
}

void RecordingWindow::EnableUpdateButton(bool enable) {
  std::lock_guard lock(m_lock);
  m_updateEnabled = enable;
  Record({.op = Op::EnableUpdateButton, .controlId = IDC_UPDATE, .value = enable ? 1 : 0});
}

void RecordingWindow::SetProgressRange(int low, int high) {
  std::lock_guard lock(m_lock);
  m_progress.SetRange(low, high);
  Record({.op = Op::SetProgressRange, .controlId = IDC_PROGRESS, .value = low, .value2 = high});
}

void RecordingWindow::SetProgressStep(int step) {
  std::lock_guard lock(m_lock);
  m_progress.SetStep(step);
  Record({.op = Op::SetProgressStep, .controlId = IDC_PROGRESS, .value = step});
}

void RecordingWindow::SetProgressPos(int pos) {
  std::lock_guard lock(m_lock);
  m_progress.SetPos(pos);
  Record({.op = Op::SetProgressPos, .controlId = IDC_PROGRESS, .value = pos});
}

void RecordingWindow::StepProgress() {
  std::lock_guard lock(m_lock);
  m_progress.StepIt();
  // Recorded after the step, so the value is the position reached, not the step size.
  Record({.op = Op::StepProgress, .controlId = IDC_PROGRESS, .value = m_progress.Pos()});
}

int RecordingWindow::GetProgressPos() {
  std::lock_guard lock(m_lock);
  Record({.op = Op::GetProgressPos, .controlId = IDC_PROGRESS, .value = m_progress.Pos()});
  return m_progress.Pos();
}

void RecordingWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                     unsigned type) {
  // The hook is copied under the lock and called after its release: m_lock is not recursive, so a
  // hook that queried the window would otherwise deadlock. The box is recorded first, so
  // MessageBoxes() called from the hook already includes it.
  MessageBoxHook hook;
  {
    std::lock_guard lock(m_lock);
    Record({.op = Op::ShowMessageBox, .text = text, .caption = caption, .type = type});
    hook = m_boxHook;
  }
  if (hook) hook(MessageBoxRecord{text, caption, type});
}

bool RecordingWindow::IsKeyDown(int virtualKey) {
  std::lock_guard lock(m_lock);
  // A key that was never set reads as up.
  const auto it = m_keys.find(virtualKey);
  const bool down = it != m_keys.end() && it->second;
  Record({.op = Op::IsKeyDown, .controlId = virtualKey, .value = down ? 1 : 0});
  return down;
}

void RecordingWindow::BeginWaitCursor() {
  std::lock_guard lock(m_lock);
  Record({.op = Op::BeginWaitCursor});
}

void RecordingWindow::EndWaitCursor() {
  std::lock_guard lock(m_lock);
  Record({.op = Op::EndWaitCursor});
}

void RecordingWindow::PostToUiThread(std::function<void()> task) {
  std::lock_guard lock(m_lock);
  m_posted.push_back(std::move(task));
  Record({.op = Op::PostToUiThread});
}

// Not recorded as a call, so it neither shows in Calls() nor wakes a waiter.
void RecordingWindow::SetKeyDown(int virtualKey, bool down) {
  std::lock_guard lock(m_lock);
  m_keys[virtualKey] = down;
}

void RecordingWindow::SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(m_lock);
  m_boxHook = std::move(hook);
}

int RecordingWindow::RunPostedTasks() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_lock);
      if (m_posted.empty()) return ran;
      // The task leaves the queue before it runs, and the lock is released for it, so it may post
      // further tasks. One task that posts a second makes the result 2; a task that always posts
      // itself again would keep this loop from ending.
      task = std::move(m_posted.front());
      m_posted.pop_front();
    }
    task();
    ++ran;
  }
}

std::vector<WindowCall> RecordingWindow::Calls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

std::vector<WindowCall::Op> RecordingWindow::Ops() const {
  std::lock_guard lock(m_lock);
  std::vector<Op> ops;
  ops.reserve(m_calls.size());
  for (const auto& call : m_calls) ops.push_back(call.op);
  return ops;
}

// Built from the call list, so ClearCalls empties this history while FieldText still returns the
// last text.
std::vector<std::string> RecordingWindow::FieldTexts(int controlId) const {
  std::lock_guard lock(m_lock);
  std::vector<std::string> texts;
  for (const auto& call : m_calls) {
    if (call.op == Op::SetFieldText && call.controlId == controlId) texts.push_back(call.text);
  }
  return texts;
}

std::string RecordingWindow::FieldText(int controlId) const {
  std::lock_guard lock(m_lock);
  const auto it = m_fields.find(controlId);
  return it == m_fields.end() ? std::string() : it->second;
}

std::string RecordingWindow::Title() const {
  std::lock_guard lock(m_lock);
  return m_title;
}

std::vector<MessageBoxRecord> RecordingWindow::MessageBoxes() const {
  std::lock_guard lock(m_lock);
  std::vector<MessageBoxRecord> boxes;
  for (const auto& call : m_calls) {
    if (call.op == Op::ShowMessageBox) boxes.push_back({call.text, call.caption, call.type});
  }
  return boxes;
}

bool RecordingWindow::UpdateButtonEnabled() const {
  std::lock_guard lock(m_lock);
  return m_updateEnabled;
}

int RecordingWindow::ProgressPos() const {
  std::lock_guard lock(m_lock);
  return m_progress.Pos();
}

int RecordingWindow::ProgressLow() const {
  std::lock_guard lock(m_lock);
  return m_progress.Low();
}

int RecordingWindow::ProgressHigh() const {
  std::lock_guard lock(m_lock);
  return m_progress.High();
}

int RecordingWindow::ProgressStep() const {
  std::lock_guard lock(m_lock);
  return m_progress.Step();
}

std::size_t RecordingWindow::PostedTaskCount() const {
  std::lock_guard lock(m_lock);
  return m_posted.size();
}

// Forgets the calls only: the title, fields, button, progress, keys and posted tasks stay as they
// are.
void RecordingWindow::ClearCalls() {
  std::lock_guard lock(m_lock);
  m_calls.clear();
}

bool RecordingWindow::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(m_lock);
      // Read before the condition is checked. A call that lands between the check and the wait
      // then makes m_generation differ from seen, and the wait ends at once instead of missing it.
      seen = m_generation;
    }
    // Checked without the lock, since conditions call queries that take it, and before the
    // deadline test, so even a guard of zero gets one check.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(m_lock);
    // Changes in other objects do not signal m_changed, so the wait is cut to 2 ms; the minimum
    // keeps the last one from running past the deadline.
    const auto wake =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    m_changed.wait_until(lock, wake, [&] { return m_generation != seen; });
  }
}

bool RecordingWindow::PumpUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < deadline) {
    RunPostedTasks();
    if (condition()) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    // A newly posted task also ends this wait, so the loop can go round and run it. The time left
    // is rounded up: 0.4 ms becomes 1 ms, where rounding down to 0 would make the loop spin.
    WaitUntil([&] { return condition() || PostedTaskCount() > 0; },
              std::chrono::ceil<std::chrono::milliseconds>(left));
  }
  return false;
}

}  // namespace torva::testing
