#include "ui/qt/QtWindowOps.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "ui/qt/MainDialog.h"

namespace torva::ui {
namespace {

QMessageBox::Icon IconFor(unsigned type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

QtWindowOps::QtWindowOps(MainDialog& dialog) : m_dialog(dialog) {}

// A stage that ended between its wait cursor calls must not leave the cursor behind.
QtWindowOps::~QtWindowOps() {
  for (; m_waitCursors > 0; --m_waitCursors) QApplication::restoreOverrideCursor();
}

void QtWindowOps::SetWindowTitle(const std::string& text) {
  m_queue.RunAndWait([&] { m_dialog.setWindowTitle(QString::fromStdString(text)); });
}

void QtWindowOps::SetFieldText(int controlId, const std::string& text) {
  m_queue.RunAndWait([&] {
    if (QLineEdit* field = m_dialog.Field(controlId)) {
      field->setText(QString::fromStdString(text));
      // Show the beginning of a text too long for the field.
      field->setCursorPosition(0);
    }
  });
}

void QtWindowOps::EnableUpdateButton(bool enable) {
  m_queue.RunAndWait([&] { m_dialog.UpdateButton()->setEnabled(enable); });
}

void QtWindowOps::SetProgressRange(int low, int high) {
  m_queue.RunAndWait([&] {
    m_progress.SetRange(low, high);
    ShowProgress();
  });
}

void QtWindowOps::SetProgressStep(int step) {
  m_queue.RunAndWait([&] { m_progress.SetStep(step); });
}

void QtWindowOps::SetProgressPos(int pos) {
  m_queue.RunAndWait([&] {
    m_progress.SetPos(pos);
    ShowProgress();
  });
}

void QtWindowOps::StepProgress() {
  m_queue.RunAndWait([&] {
    m_progress.StepIt();
    ShowProgress();
  });
}

int QtWindowOps::GetProgressPos() {
  int pos = 0;
  m_queue.RunAndWait([&] { pos = m_progress.Pos(); });
  return pos;
}

void QtWindowOps::ShowProgress() {
  QProgressBar* bar = m_dialog.ProgressBar();
  // QProgressBar empties itself when its value falls outside a new range, so the value is
  // set together with the range.
  bar->setRange(std::min(m_progress.Low(), m_progress.High()),
                std::max(m_progress.Low(), m_progress.High()));
  bar->setValue(m_progress.Pos());
}

void QtWindowOps::ShowMessageBox(const std::string& text, const std::string& caption,
                                 unsigned type) {
  m_queue.RunAndWait([&] {
    QMessageBox box(IconFor(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, &m_dialog);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
}

// Answered from the key state the UI thread keeps, without a trip to the UI thread: the
// monitor loop asks at every poll, and a trip would stall it during the shutdown wait.
bool QtWindowOps::IsKeyDown(int virtualKey) {
  return m_dialog.Keys().IsDown(virtualKey);
}

void QtWindowOps::BeginWaitCursor() {
  m_queue.RunAndWait([&] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_waitCursors;
  });
}

void QtWindowOps::EndWaitCursor() {
  m_queue.RunAndWait([&] {
    if (m_waitCursors == 0) return;
    QApplication::restoreOverrideCursor();
    --m_waitCursors;
  });
}

void QtWindowOps::PostToUiThread(std::function<void()> task) {
  m_queue.Post(std::move(task));
}

}  // namespace torva::ui
