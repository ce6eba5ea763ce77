#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/win32/UserApi.h"

namespace torva::wintest {

// The dialog's window calls written down as they are made, one line a call with the
// arguments that matter, so that a test can hold them against a table. Controls are named by
// their ids; the dialog is Dialog(), a control's window ControlWindow(id).
class FakeUserApi final : public winui::UserApi {
 public:
  static HWND Dialog() { return reinterpret_cast<HWND>(0x1000); }
  static HWND ControlWindow(int id) { return reinterpret_cast<HWND>(0x10000 + id); }
  static HCURSOR Arrow() { return reinterpret_cast<HCURSOR>(0x20); }
  static HCURSOR Wait() { return reinterpret_cast<HCURSOR>(0x21); }

  // What the script holds.
  LRESULT progressAnswer = 0;  // what a message to the progress bar answers
  // What GetKeyState answers on the thread that made the fake (the dialog's thread). Windows
  // keeps a key state per thread, from the input each has taken in; any other thread of the
  // program takes in none and sees every key up.
  SHORT keyState = 0;
  HWND focus = nullptr;        // the window with the keyboard focus

  std::vector<std::string> Calls();
  // Called on the thread that posts kRunQueuedCallsMessage, after it is written down.
  void OnPost(std::function<void()> onPost);

  BOOL SetWindowTextA(HWND window, const char* text) override;
  BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) override;
  HWND GetDlgItem(HWND dialog, int id) override;
  BOOL EnableWindow(HWND window, BOOL enable) override;
  HWND GetFocus() override;
  LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                              LPARAM lParam) override;
  BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
  SHORT GetKeyState(int virtualKey) override;
  HCURSOR WaitCursor() override;
  HCURSOR SetCursor(HCURSOR cursor) override;

 private:
  void Record(std::string call);
  static std::string Name(HWND window);

  const std::thread::id m_dialogThread = std::this_thread::get_id();
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::function<void()> m_onPost;
  HCURSOR m_cursor = Arrow();
};

}  // namespace torva::wintest
