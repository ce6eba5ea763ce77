/*
 * Builds the About box from its dialog template, then ties the OK button to closing the dialog as
 * accepted.
 */
#include "ui/qt/AboutDlg.h"

#include <QPushButton>

#include "ui/qt/AppIcon.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/TemplateBuilder.h"

namespace torva::ui {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  const QIcon icon = AppIcon();
  setWindowIcon(icon);
  BuildFromTemplate(*this, kAboutBox, kAboutBoxControls, icon);
  auto* ok = qobject_cast<QPushButton*>(FindControl(*this, IDOK));
  ok->setAutoDefault(true);
  // Enter presses the default button, so it closes the box just as a click on OK does.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace torva::ui
