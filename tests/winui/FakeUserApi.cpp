/*
 * Stands in for the Windows user calls and turns them into lines of text. Most overrides build one
 * line, with windows named through Name and messages in hex, and pass it to Record, which appends
 * it under the mutex; Calls hands back a copy. Answers come from fields the test sets or from
 * fixed values, so no real window is needed. Calls may arrive from several threads, and the lines
 * stand in the order in which Record took the lock.
 */
#include "FakeUserApi.h"

#include <cstdint>
#include <cstdio>

namespace torva::wintest {
namespace {

std::string Hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", value);
  return text;
}

}  // namespace

std::vector<std::string> FakeUserApi::Calls() {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

void FakeUserApi::OnPost(std::function<void()> onPost) {
  std::lock_guard lock(m_mutex);
  m_onPost = std::move(onPost);
}

void FakeUserApi::Record(std::string call) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::move(call));
}

// Undoes the arithmetic of ControlWindow: 0x103E8 less 0x10000 gives "control 1000". The dialog's
// 0x1000 is tested first, and other small values, null included, read as hex.
std::string FakeUserApi::Name(HWND window) {
  if (window == Dialog()) return "dialog";
  const auto value = reinterpret_cast<std::uintptr_t>(window);
  if (value > 0x10000) return "control " + std::to_string(value - 0x10000);
  return Hex(value);
}

BOOL FakeUserApi::SetWindowTextA(HWND window, const char* text) {
  Record("SetWindowText(" + Name(window) + ", \"" + text + "\")");
  return TRUE;
}

BOOL FakeUserApi::SetDlgItemTextA(HWND dialog, int id, const char* text) {
  Record("SetDlgItemText(" + Name(dialog) + ", " + std::to_string(id) + ", \"" + text + "\")");
  return TRUE;
}

HWND FakeUserApi::GetDlgItem(HWND dialog, int id) {
  return dialog == Dialog() ? ControlWindow(id) : nullptr;
}

BOOL FakeUserApi::EnableWindow(HWND window, BOOL enable) {
  Record("EnableWindow(" + Name(window) + ", " + (enable ? "TRUE" : "FALSE") + ")");
  return TRUE;
}

HWND FakeUserApi::GetFocus() {
  return focus;
}

LRESULT FakeUserApi::SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Record("SendMessage(" + Name(window) + ", " + Hex(message) + ", " + Hex(wParam) + ", " +
         Hex(static_cast<unsigned long long>(lParam)) + ")");
  return 0;
}

LRESULT FakeUserApi::SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  // The hex is of the packed parameter: a range of 0 to 164 has 164 in the high word and reads
  // 0xA40000.
  Record("SendDlgItemMessage(" + Name(dialog) + ", " + std::to_string(id) + ", " + Hex(message) +
         ", " + Hex(wParam) + ", " + Hex(static_cast<unsigned long long>(lParam)) + ")");
  return progressAnswer;
}

BOOL FakeUserApi::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Record("PostMessage(" + Name(window) + ", " + Hex(message) + ", " + Hex(wParam) + ", " +
         Hex(static_cast<unsigned long long>(lParam)) + ")");
  // The callback is copied under the lock but run after its release. The mutex is not recursive,
  // so a callback that asked for Calls would otherwise deadlock.
  std::function<void()> onPost;
  {
    std::lock_guard lock(m_mutex);
    onPost = m_onPost;
  }
  if (onPost) onPost();
  return TRUE;
}

int FakeUserApi::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  Record("MessageBox(" + Name(owner) + ", \"" + text + "\", \"" + caption + "\", " + Hex(type) +
         ")");
  return IDOK;
}

SHORT FakeUserApi::GetKeyState(int virtualKey) {
  Record("GetKeyState(" + Hex(static_cast<unsigned>(virtualKey)) + ")");
  // The question is recorded on whichever thread asks, but only the constructing thread gets the
  // scripted state.
  return std::this_thread::get_id() == m_dialogThread ? keyState : SHORT{0};
}

HCURSOR FakeUserApi::WaitCursor() {
  return Wait();
}

HCURSOR FakeUserApi::SetCursor(HCURSOR cursor) {
  Record(std::string("SetCursor(") +
         (cursor == Wait()    ? "wait"
          : cursor == Arrow() ? "arrow"
                              : "?") +
         ")");
  // Returning the cursor set before, as Windows does, lets a caller put it back later.
  const HCURSOR before = m_cursor;
  m_cursor = cursor;
  return before;
}

}  // namespace torva::wintest
