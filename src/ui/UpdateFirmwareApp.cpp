#include "ui/UpdateFirmwareApp.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/MessageTexts.h"
#include "device/backends/HidPortFactory.h"
#include "ui/UpdaterSession.h"

namespace torva::ui {
namespace {

constexpr char kNoHidLayerText[] = "Cannot reach the HID layer.";

// A loop that did not stop still uses the dialog, the engine and the HID port: end the
// process without destroying any of them. Only the standard streams, which the loops never
// use, are flushed.
[[noreturn]] void ExitLeavingThreads() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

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
  auto session = std::make_unique<UpdaterSession>(*hid, SystemClock());
  session->Start();
  session->Exec();
  if (session->LeftThreadRunning()) ExitLeavingThreads();
  return false;
}

}  // namespace torva::ui
