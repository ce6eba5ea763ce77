#pragma once

// The window calls behind the engine's window operations, behind an interface so that a
// test can hold each operation against the call it makes (which message, which control,
// which flags) without a window on the screen.
#include "ui/win32/Win32.h"

namespace torva::winui {

class UserApi {
 public:
  virtual ~UserApi() = default;

  virtual BOOL SetWindowTextA(HWND window, const char* text) = 0;
  virtual BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) = 0;
  virtual HWND GetDlgItem(HWND dialog, int id) = 0;
  virtual BOOL EnableWindow(HWND window, BOOL enable) = 0;
  virtual HWND GetFocus() = 0;
  virtual LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                      LPARAM lParam) = 0;
  virtual BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) = 0;
  // The key as the calling thread's input has left it.
  virtual SHORT GetKeyState(int virtualKey) = 0;
  // LoadCursorA(no instance, IDC_WAIT): the system's wait cursor.
  virtual HCURSOR WaitCursor() = 0;
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
};

// The real calls.
UserApi& SystemUserApi();

}  // namespace torva::winui
