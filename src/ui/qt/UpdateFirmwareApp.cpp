#include "ui/qt/UpdateFirmwareApp.h"

#include <QMessageBox>
#include <cstdlib>
#include <memory>

#include "device/backends/HidPortFactory.h"
#include "device/capture/CaptureFile.h"
#include "face/MessageTexts.h"
#include "ui/qt/MainDialogRun.h"

namespace torva::ui {

bool CUpdateFirmwareApp::InitInstance() {
  const std::unique_ptr<HidPort> hid = MakeHidPort();
  if (!hid) {
    // Without a HID layer (hidapi failed to start, or the emulator's socket is not there)
    // there is nothing the dialog could ever find.
    QMessageBox::critical(nullptr, QString::fromLatin1(kCaptionError),
                          QString::fromLatin1(kNoHidLayerText));
    m_exitCode = EXIT_FAILURE;
    return false;
  }
  // TORVA_CAPTURE has every transfer written down; a capture that fails is said on stderr.
  const std::unique_ptr<HidPort> captured =
      capture::CaptureFromEnvironment(*hid, capture::SayOnStandardError);
  RunMainDialog(captured ? *captured : *hid, SystemClock());
  return false;
}

}  // namespace torva::ui
