#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ProgressModel.h"
#include "face/WindowOps.h"

namespace torva::testing {

// One window operation as the engine made it.
struct WindowCall {
  enum class Op {
    SetWindowTitle,
    SetFieldText,
    EnableUpdateButton,
    SetProgressRange,
    SetProgressStep,
    SetProgressPos,
    StepProgress,
    GetProgressPos,
    ShowMessageBox,
    IsKeyDown,
    BeginWaitCursor,
    EndWaitCursor,
    PostToUiThread,
  };
  Op op{};
  int controlId = 0;      // SetFieldText; IDC_PROGRESS for progress calls; the key for IsKeyDown
  std::string text{};     // title, field text or message text
  std::string caption{};  // message box caption
  unsigned type = 0;      // message box type
  int value = 0;          // enable flag, position, step, range low, result of a read
  int value2 = 0;         // range high
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned type = 0;
  bool operator==(const MessageBoxRecord&) const = default;
};

// A window that keeps every call in order and answers like the real controls: message boxes
// are dismissed at once, the progress bar keeps a range (0..100 until set), a step (10 until
// set) and a position clamped to the range. Safe to call from any thread.
class RecordingWindow : public WindowOps {
 public:
  using MessageBoxHook = std::function<void(const MessageBoxRecord&)>;

  void SetWindowTitle(const std::string& text) override;
  void SetFieldText(int controlId, const std::string& text) override;
  void EnableUpdateButton(bool enable) override;
  void SetProgressRange(int low, int high) override;
  void SetProgressStep(int step) override;
  void SetProgressPos(int pos) override;
  void StepProgress() override;
  int GetProgressPos() override;
  void ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  bool IsKeyDown(int virtualKey) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void PostToUiThread(std::function<void()> task) override;

  // Test controls.
  void SetKeyDown(int virtualKey, bool down);
  // Called inside ShowMessageBox, before it returns, on the calling thread: the box is
  // "open" while the hook runs. The window's lock is not held.
  void SetMessageBoxHook(MessageBoxHook hook);
  // Runs the queued tasks on the calling thread (the test's UI thread), including tasks that
  // they queue in turn; returns how many ran.
  int RunPostedTasks();

  // Queries.
  std::vector<WindowCall> Calls() const;
  std::vector<WindowCall::Op> Ops() const;
  std::vector<std::string> FieldTexts(int controlId) const;
  // The field's current text ("" when never set).
  std::string FieldText(int controlId) const;
  std::string Title() const;
  std::vector<MessageBoxRecord> MessageBoxes() const;
  // Whether the Update button is enabled now (disabled until first enabled).
  bool UpdateButtonEnabled() const;
  int ProgressPos() const;
  int ProgressLow() const;
  int ProgressHigh() const;
  int ProgressStep() const;
  std::size_t PostedTaskCount() const;
  void ClearCalls();

  // Waits until `condition` holds, re-checking after every call the window receives and at
  // least every few milliseconds (for conditions on other objects); false when `guard`
  // passes first. The guard only stops a hung test.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds guard = std::chrono::seconds(20));
  // Carries out the share of the test's UI thread: runs the posted tasks (removal notices,
  // say) as they come until `condition` holds; false when `guard` passes first. The guard
  // only stops a hung run.
  bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard);

 private:
  void Record(WindowCall call);

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::uint64_t m_generation = 0;
  std::vector<WindowCall> m_calls;
  std::map<int, std::string> m_fields;
  std::map<int, bool> m_keys;
  std::deque<std::function<void()>> m_posted;
  MessageBoxHook m_boxHook;
  std::string m_title;
  bool m_updateEnabled = false;
  ProgressModel m_progress;
};

}  // namespace torva::testing
