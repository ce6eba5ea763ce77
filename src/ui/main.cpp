#include <QApplication>

#include "ui/AppIcon.h"
#include "ui/UpdateFirmwareApp.h"

namespace {

// The one application object, there before the program's entry runs.
torva::ui::CUpdateFirmwareApp theApp;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("torva-updater"));
  QApplication::setDesktopFileName(QStringLiteral("torva-updater"));
  QApplication::setWindowIcon(torva::ui::AppIcon());
  theApp.InitInstance();
  return 0;
}
