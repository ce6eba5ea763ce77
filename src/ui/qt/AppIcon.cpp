#include "ui/qt/AppIcon.h"

#include <QDir>
#include <QIcon>
#include <QString>

namespace torva::ui {

// Every picture the build put under :/icon, each of its own size; the icon picks the one
// nearest to what is asked of it.
QIcon AppIcon() {
  const QDir pictures(QStringLiteral(":/icon"));
  QIcon icon;
  for (const QString& name : pictures.entryList(QDir::Files)) icon.addFile(pictures.filePath(name));
  return icon;
}

}  // namespace torva::ui
