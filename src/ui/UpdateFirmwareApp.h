#pragma once

namespace torva::ui {

// The application object: runs the main dialog modally and ends the program with it.
class CUpdateFirmwareApp {
 public:
  // Needs the QApplication. Returns false: there is no message loop after the dialog.
  bool InitInstance();
};

}  // namespace torva::ui
