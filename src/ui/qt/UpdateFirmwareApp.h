#pragma once

namespace torva::ui {

// The application object: runs the main dialog modally and ends the program with it.
class CUpdateFirmwareApp {
 public:
  // Needs the QApplication. Returns false: there is no message loop after the dialog.
  bool InitInstance();
  // The program's exit status once InitInstance has returned.
  int ExitCode() const { return m_exitCode; }

 private:
  int m_exitCode = 0;
};

}  // namespace torva::ui
