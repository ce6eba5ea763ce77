/*
 * Runs a resource template as a modal dialog and routes its messages to a C++ object. DoModal
 * passes this as the creation parameter, and DialogProc stores it in DWLP_USER at WM_INITDIALOG.
 * Later messages find the object there until WM_NCDESTROY cuts the link.
 */
#include "ui/win32/Win32Dialog.h"

#include <algorithm>

namespace torva::winui {

INT_PTR Win32Dialog::DoModal(HWND owner) {
  return ::DialogBoxParamA(m_instance, MAKEINTRESOURCEA(m_templateId), owner,
                           &Win32Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

std::optional<INT_PTR> Win32Dialog::Answer(LRESULT result) {
  ::SetWindowLongPtrA(m_window, DWLP_MSGRESULT, result);
  // TRUE marks the message as handled even when the result stored above is 0.
  return TRUE;
}

void Win32Dialog::EndDialog(INT_PTR result) {
  ::EndDialog(m_window, result);
}

void Win32Dialog::CenterOver(HWND reference) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoA(
      ::MonitorFromWindow(reference != nullptr ? reference : m_window, MONITOR_DEFAULTTOPRIMARY),
      &monitor);
  const RECT area = monitor.rcWork;
  RECT around = area;
  if (reference != nullptr) ::GetWindowRect(reference, &around);
  RECT own{};
  ::GetWindowRect(m_window, &own);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  // In a work area from 0 to 1920, a dialog 400 wide over a window from 1800 to 2000 centres at
  // 1700 and is held at 1520. The max keeps the bounds in order, as clamp requires, when the
  // dialog is wider than the area.
  const LONG x = std::clamp((around.left + around.right - width) / 2, area.left,
                            std::max(area.left, area.right - width));
  const LONG y = std::clamp((around.top + around.bottom - height) / 2, area.top,
                            std::max(area.top, area.bottom - height));
  ::SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(window, DWLP_USER, lParam);
    reinterpret_cast<Win32Dialog*>(lParam)->m_window = window;
  }
  // Messages that come before WM_INITDIALOG (the font, the frame) find no dialog yet.
  auto* dialog = reinterpret_cast<Win32Dialog*>(::GetWindowLongPtrA(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  const std::optional<INT_PTR> handled = dialog->OnMessage(message, wParam, lParam);
  // Cleared only after OnMessage, so the handler can still use Window() for this last message.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, DWLP_USER, 0);
    dialog->m_window = nullptr;
  }
  return handled.value_or(FALSE);
}

}  // namespace torva::winui
