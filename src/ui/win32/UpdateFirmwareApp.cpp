#include "ui/win32/UpdateFirmwareApp.h"

#include <cstdlib>
#include <memory>

#include "core/ExitLeavingThreads.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/backends/HidPortFactory.h"
#include "device/capture/CaptureFile.h"
#include "face/MessageTexts.h"
#include "ui/win32/MainDialog.h"
#include "ui/win32/Win32WindowOps.h"

namespace torva::winui {
namespace {

constexpr char kNoDialogText[] = "Cannot open the updater's window.";

// The window, the engine and the dialog over them, in the order they depend on each other.
struct Session {
  Session(HINSTANCE instance, HidPort& hid)
      : engine(window, hid, SystemClock()), dialog(instance, window, engine) {}

  Win32WindowOps window{SystemUserApi()};
  CUpdateFirmwareDlg engine;
  MainDialog dialog;
};

}  // namespace

BOOL CUpdateFirmwareApp::InitInstance(HINSTANCE instance) {
  // The progress bar's class comes from the common controls, which must be set up first.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);

  const std::unique_ptr<HidPort> hid = MakeHidPort();
  if (!hid) {
    ::MessageBoxA(nullptr, kNoHidLayerText, kCaptionError, MB_OK | MB_ICONERROR);
    m_exitCode = EXIT_FAILURE;
    return FALSE;
  }
  // TORVA_CAPTURE has every transfer written down; a capture that fails is said on stderr,
  // never in a message box, which would hold the loop that met the failure.
  const std::unique_ptr<HidPort> captured =
      capture::CaptureFromEnvironment(*hid, capture::SayOnStandardError);
  auto session = std::make_unique<Session>(instance, captured ? *captured : *hid);
  if (session->dialog.DoModal(nullptr) == -1) {
    ::MessageBoxA(nullptr, kNoDialogText, kCaptionError, MB_OK | MB_ICONERROR);
    m_exitCode = EXIT_FAILURE;
  }
  if (session->engine.LeftThreadRunning()) ExitLeavingThreads(m_exitCode);
  return FALSE;
}

}  // namespace torva::winui
