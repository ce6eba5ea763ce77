#pragma once

#include <optional>

#include "ui/win32/Win32.h"

namespace torva::winui {

// A modal dialog made from a dialog template in the program's resources, with its messages
// handed to a member function. The dialog manager does the rest: creating the controls from
// the template, the keyboard (Tab, Enter, Escape, mnemonics) and default processing.
class Win32Dialog {
 public:
  Win32Dialog(HINSTANCE instance, int templateId)
      : m_instance(instance), m_templateId(templateId) {}
  virtual ~Win32Dialog() = default;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  // Shows the dialog and returns when it has ended: the result given to EndDialog, or -1
  // when the dialog could not be made.
  INT_PTR DoModal(HWND owner);
  HWND Window() const { return m_window; }
  HINSTANCE Instance() const { return m_instance; }

 protected:
  // The dialog procedure's answer to a message it handles; nullopt leaves the message to
  // the dialog manager. For messages that answer through DWLP_MSGRESULT, use Answer.
  virtual std::optional<INT_PTR> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  std::optional<INT_PTR> Answer(LRESULT result);
  void EndDialog(INT_PTR result);
  // Centres the dialog over `reference`, or on its monitor when that is null, keeping it
  // inside the monitor's work area. Templates place a dialog at the corner of the screen.
  void CenterOver(HWND reference);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE m_instance;
  int m_templateId;
  HWND m_window = nullptr;
};

}  // namespace torva::winui
