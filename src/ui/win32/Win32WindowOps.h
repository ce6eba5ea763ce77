#pragma once

#include <atomic>

#include "core/UiTaskQueue.h"
#include "face/WindowOps.h"
#include "ui/win32/UserApi.h"
#include "ui/win32/Win32.h"

namespace torva::winui {

// The message that wakes the dialog's thread to run the calls queued for it.
inline constexpr UINT kRunQueuedCallsMessage = WM_APP + 1;

// The engine's window operations on the Win32 dialog. Controls belong to the dialog's
// thread, so a call from the monitor or worker thread is queued for that thread, which is
// woken with kRunQueuedCallsMessage, and returns once it has been carried out there; a call
// on the dialog's thread runs at once. From the start of the shutdown on, calls from other
// threads are no longer carried out and return at once (see UiTaskQueue). The progress bar
// is the native control, driven by its own messages; the keys are read on the dialog's
// thread too, so that only keys that reached the dialog count.
class Win32WindowOps final : public WindowOps {
 public:
  explicit Win32WindowOps(UserApi& api);

  // The dialog's window, set on its thread before the engine starts its loops.
  void Attach(HWND dialog) { m_dialog.store(dialog); }
  // The dialog's thread, on kRunQueuedCallsMessage.
  void RunQueuedCalls() { m_queue.Drain(); }
  // The dialog's thread, at the start of the shutdown: no loop waits for it from here on.
  void StopCarryingCalls() { m_queue.Close(); }
  // The dialog's thread: whether a stage has asked for the wait cursor (WM_SETCURSOR).
  bool WaitCursorShown() const { return m_waitCursors > 0; }
  HCURSOR WaitCursor() { return m_api.WaitCursor(); }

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

 private:
  LRESULT SendToProgressBar(UINT message, WPARAM wParam, LPARAM lParam);

  UserApi& m_api;
  std::atomic<HWND> m_dialog{nullptr};
  UiTaskQueue m_queue;
  // Touched on the dialog's thread only.
  int m_waitCursors = 0;
  HCURSOR m_cursorBeforeWait = nullptr;
};

}  // namespace torva::winui
