#include "ui/win32/Win32WindowOps.h"

namespace torva::winui {
namespace {

// GetKeyState sets the high-order bit while the key is down.
constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);

}  // namespace

Win32WindowOps::Win32WindowOps(UserApi& api)
    : m_api(api), m_queue([this] {
        // Before the window exists the call waits for the first wake-up after it.
        if (const HWND dialog = m_dialog.load())
          m_api.PostMessageA(dialog, kRunQueuedCallsMessage, 0, 0);
      }) {}

void Win32WindowOps::SetWindowTitle(const std::string& text) {
  m_queue.RunAndWait([&] { m_api.SetWindowTextA(m_dialog, text.c_str()); });
}

void Win32WindowOps::SetFieldText(int controlId, const std::string& text) {
  m_queue.RunAndWait([&] { m_api.SetDlgItemTextA(m_dialog, controlId, text.c_str()); });
}

// A disabled control loses the keyboard focus to nobody, and the dialog would then no longer
// hear its keys (Tab, F1, Escape); the focus moves on to the next control first.
void Win32WindowOps::EnableUpdateButton(bool enable) {
  m_queue.RunAndWait([&] {
    const HWND button = m_api.GetDlgItem(m_dialog, IDC_UPDATE);
    if (!enable && m_api.GetFocus() == button)
      m_api.SendMessageA(m_dialog, WM_NEXTDLGCTL, 0, FALSE);
    m_api.EnableWindow(button, enable ? TRUE : FALSE);
  });
}

LRESULT Win32WindowOps::SendToProgressBar(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  m_queue.RunAndWait(
      [&] { result = m_api.SendDlgItemMessageA(m_dialog, IDC_PROGRESS, message, wParam, lParam); });
  return result;
}

void Win32WindowOps::SetProgressRange(int low, int high) {
  SendToProgressBar(PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void Win32WindowOps::SetProgressStep(int step) {
  SendToProgressBar(PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void Win32WindowOps::SetProgressPos(int pos) {
  SendToProgressBar(PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

void Win32WindowOps::StepProgress() {
  SendToProgressBar(PBM_STEPIT, 0, 0);
}

// 0 once the shutdown has begun: the bar is going away, and nothing then reads it to decide.
int Win32WindowOps::GetProgressPos() {
  return static_cast<int>(SendToProgressBar(PBM_GETPOS, 0, 0));
}

// Shown by the dialog's thread, owned by the dialog, so the dialog stays disabled while the
// box is up and the calls queued behind it still run inside the box's own message loop.
void Win32WindowOps::ShowMessageBox(const std::string& text, const std::string& caption,
                                    unsigned type) {
  m_queue.RunAndWait([&] { m_api.MessageBoxA(m_dialog, text.c_str(), caption.c_str(), type); });
}

// GetKeyState on the dialog's thread answers from the keyboard input that thread has taken
// in, so a key held while another program has the keyboard does not count, as it would for
// the system-wide GetAsyncKeyState. Once the shutdown has begun the question is no longer
// carried to that thread, and the key counts as up.
bool Win32WindowOps::IsKeyDown(int virtualKey) {
  bool down = false;
  m_queue.RunAndWait([&] { down = (m_api.GetKeyState(virtualKey) & kKeyDownBit) != 0; });
  return down;
}

void Win32WindowOps::BeginWaitCursor() {
  m_queue.RunAndWait([&] {
    const HCURSOR shown = m_api.SetCursor(m_api.WaitCursor());
    if (m_waitCursors++ == 0) m_cursorBeforeWait = shown;
  });
}

void Win32WindowOps::EndWaitCursor() {
  m_queue.RunAndWait([&] {
    if (m_waitCursors == 0 || --m_waitCursors > 0) return;
    m_api.SetCursor(m_cursorBeforeWait);
  });
}

void Win32WindowOps::PostToUiThread(std::function<void()> task) {
  m_queue.Post(std::move(task));
}

}  // namespace torva::winui
