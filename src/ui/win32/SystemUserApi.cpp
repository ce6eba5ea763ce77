/*
 * Puts the real Win32 functions behind the UserApi interface through a single stateless object
 * that forwards arguments and results unchanged.
 */
#include "ui/win32/UserApi.h"

namespace torva::winui {
namespace {

// The leading :: matters in the overrides that share their name with a system function: without it
// the call would find the member itself and recurse without end.
class SystemCalls final : public UserApi {
 public:
  BOOL SetWindowTextA(HWND window, const char* text) override {
    return ::SetWindowTextA(window, text);
  }
  BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) override {
    return ::SetDlgItemTextA(dialog, id, text);
  }
  HWND GetDlgItem(HWND dialog, int id) override { return ::GetDlgItem(dialog, id); }
  BOOL EnableWindow(HWND window, BOOL enable) override { return ::EnableWindow(window, enable); }
  HWND GetFocus() override { return ::GetFocus(); }
  LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    return ::SendMessageA(window, message, wParam, lParam);
  }
  LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                              LPARAM lParam) override {
    return ::SendDlgItemMessageA(dialog, id, message, wParam, lParam);
  }
  BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    return ::PostMessageA(window, message, wParam, lParam);
  }
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override {
    return ::MessageBoxA(owner, text, caption, type);
  }
  SHORT GetKeyState(int virtualKey) override { return ::GetKeyState(virtualKey); }
  // The null instance selects a cursor predefined by the system, which is shared and must not be
  // destroyed.
  HCURSOR WaitCursor() override { return ::LoadCursorA(nullptr, IDC_WAIT); }
  HCURSOR SetCursor(HCURSOR cursor) override { return ::SetCursor(cursor); }
};

}  // namespace

UserApi& SystemUserApi() {
  // Win32WindowOps keeps the reference it is given, so the object must outlive it; this static is
  // built on the first call and lasts until program exit.
  static SystemCalls calls;
  return calls;
}

}  // namespace torva::winui
