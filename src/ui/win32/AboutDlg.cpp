#include "ui/win32/AboutDlg.h"

#include "ui/win32/AppIcon.h"
#include "ui/win32/resource.h"

namespace torva::winui {

CAboutDlg::CAboutDlg(HINSTANCE instance) : Win32Dialog(instance, IDD_ABOUTBOX) {}

std::optional<INT_PTR> CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;  // the focus goes to OK
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(LOWORD(wParam));
        return TRUE;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The program's icon in the caption too, where the system would show a generic one.
void CAboutDlg::OnInitDialog() {
  const HICON icon = LoadAppIcon(Instance(), SM_CXSMICON, SM_CYSMICON);
  ::SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  CenterOver(::GetWindow(Window(), GW_OWNER));
}

}  // namespace torva::winui
