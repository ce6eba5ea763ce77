#pragma once

#include <QDialog>

namespace torva::ui {

// The About box (dialog 100): the icon, the product line and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};

}  // namespace torva::ui
