#pragma once

#include "ui/win32/Win32Dialog.h"

namespace torva::winui {

// The About box (dialog 100): the icon, the product line and OK. The template says it all;
// OK, Escape and the close box end it.
class CAboutDlg final : public Win32Dialog {
 public:
  explicit CAboutDlg(HINSTANCE instance);

 protected:
  std::optional<INT_PTR> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
};

}  // namespace torva::winui
