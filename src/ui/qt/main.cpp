#include <QApplication>
#include <QIcon>

#include "ui/qt/AppIcon.h"
#include "ui/qt/UpdateFirmwareApp.h"

namespace {

// The one application object, there before the program's entry runs.
torva::ui::CUpdateFirmwareApp theApp;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("torva-updater"));
  // The desktop entry's name, so that task bars match the window to its entry and icon.
  QApplication::setDesktopFileName(QStringLiteral("com.zorvik.TorvaUpdater"));
  QApplication::setWindowIcon(torva::ui::AppIcon());
  theApp.InitInstance();
  return theApp.ExitCode();
}
