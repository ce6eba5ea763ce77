#pragma once

#include "core/UpdateFirmwareDlg.h"
#include "ui/win32/Win32Dialog.h"
#include "ui/win32/Win32WindowOps.h"

namespace torva::winui {

// The main window (dialog 102) with the engine behind it: it hands the user's actions and
// the system's notices to the engine, and the engine reaches the window through
// Win32WindowOps. Every way of ending the dialog (close box, system menu, Alt+F4, Enter,
// Escape, the end of the session) runs the engine's shutdown before the window goes.
class MainDialog final : public Win32Dialog {
 public:
  MainDialog(HINSTANCE instance, Win32WindowOps& window, CUpdateFirmwareDlg& engine);

 protected:
  std::optional<INT_PTR> OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL OnInitDialog();
  void AddAboutCommand();
  void SetIcons();
  std::optional<INT_PTR> OnSysCommand(WPARAM id);
  std::optional<INT_PTR> OnCommand(WORD id, WORD code);
  std::optional<INT_PTR> OnPaint();
  std::optional<INT_PTR> OnSetCursor();
  void ShowAboutBox();
  void OnEndSession(bool ending);
  void Shutdown(INT_PTR result);
  bool CloseModalBoxes();

  Win32WindowOps& m_window;
  CUpdateFirmwareDlg& m_engine;
  HICON m_icon = nullptr;
  HICON m_smallIcon = nullptr;
  bool m_shutDown = false;
};

}  // namespace torva::winui
