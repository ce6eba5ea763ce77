#include "ui/qt/MainDialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "ui/qt/AboutDlg.h"
#include "ui/qt/AppIcon.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/TemplateBuilder.h"

namespace torva::ui {
namespace {

// A normal top-level window rather than a dialog-typed one, so that window managers give
// it a task bar entry and a minimise button; fixed size, no maximise.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The help key of the program's accelerators.
constexpr Qt::Key kAboutKey = Qt::Key_F1;

// Enter alone or with Shift: Shift+Enter on the Update button forces the update, as Shift
// with a click does. Other modifiers leave the key to the base class.
bool IsEnterKey(const QKeyEvent& event) {
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers other = event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  return enter && other == Qt::NoModifier;
}

}  // namespace

MainDialog::MainDialog() : QDialog(nullptr, kWindowFlags) {
  const QIcon icon = AppIcon();
  setWindowIcon(icon);
  BuildFromTemplate(*this, kMainDialog, kMainDialogControls, icon);
  m_update = qobject_cast<QPushButton*>(FindControl(*this, IDC_UPDATE));
  m_progress = qobject_cast<QProgressBar*>(FindControl(*this, IDC_PROGRESS));
  m_update->setEnabled(false);
  connect(m_update, &QPushButton::clicked, this, [this] {
    if (m_onUpdate) m_onUpdate();
  });
  AddAboutCommand();
}

// The About command answers F1 anywhere in the dialog, and the context menu shows it with
// its key, so that either way leads to the other.
void MainDialog::AddAboutCommand() {
  m_about = new QAction(QString::fromLatin1(kAboutCommandText), this);
  m_about->setShortcut(QKeySequence(kAboutKey));
  m_about->setShortcutContext(Qt::WindowShortcut);
  m_about->setShortcutVisibleInContextMenu(true);
  connect(m_about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
  addAction(m_about);
}

QLineEdit* MainDialog::Field(int controlId) const {
  return qobject_cast<QLineEdit*>(FindControl(*this, controlId));
}

void MainDialog::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) != IDM_ABOUTBOX) return;
  CAboutDlg about(this);
  about.exec();
}

void MainDialog::done(int result) {
  // The loops must have stopped before the window they report to goes away.
  if (m_onShutdown) m_onShutdown();
  QDialog::done(result);
}

// Window managers on Linux do not let a program add to the title bar's menu, so the About
// command lives in the dialog's own context menu (and on F1).
void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(m_about);
  menu.exec(event->globalPos());
}

// Enter presses the focused button, and otherwise ends the dialog as OK does; the Update
// button is never the default. Shift+Enter does the same with Shift held, which the button's
// handler reads as a forced update. Escape ends the dialog as Cancel does (the base class).
void MainDialog::keyPressEvent(QKeyEvent* event) {
  if (!IsEnterKey(*event)) {
    QDialog::keyPressEvent(event);
    return;
  }
  if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
    button->click();
  } else {
    accept();
  }
}

}  // namespace torva::ui
