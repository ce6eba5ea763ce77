// torva-updater.exe: the updater's dialog for Windows.
#include "ui/win32/UpdateFirmwareApp.h"
#include "ui/win32/Win32.h"

namespace {

// The one application object, there before the program's entry runs.
torva::winui::CUpdateFirmwareApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  theApp.InitInstance(instance);
  return theApp.ExitCode();
}
