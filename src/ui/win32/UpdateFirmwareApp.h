#pragma once

#include "ui/win32/Win32.h"

namespace torva::winui {

// The application object: runs the main dialog modally and ends the program with it.
class CUpdateFirmwareApp {
 public:
  // Returns FALSE: there is no message loop after the dialog.
  BOOL InitInstance(HINSTANCE instance);
  // The program's exit status once InitInstance has returned.
  int ExitCode() const { return m_exitCode; }

 private:
  int m_exitCode = 0;
};

}  // namespace torva::winui
