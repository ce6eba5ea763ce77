#pragma once

#include <QDialog>
#include <functional>

#include "ui/qt/KeyState.h"

class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace torva::ui {

// The main window (dialog 102): three read-only fields, the progress bar and the Update
// button, laid out from the template. It shows things and reports the user's actions; the
// engine behind it decides what they mean.
class MainDialog : public QDialog {
  Q_OBJECT

 public:
  MainDialog();

  // Edit control 1008, 1010 or 1014; null for any other id.
  QLineEdit* Field(int controlId) const;
  QPushButton* UpdateButton() const { return m_update; }
  QProgressBar* ProgressBar() const { return m_progress; }
  const KeyState& Keys() const { return m_keys; }

  void SetUpdateHandler(std::function<void()> handler) { m_onUpdate = std::move(handler); }
  // Runs before the dialog ends, however it ends.
  void SetShutdownHandler(std::function<void()> handler) { m_onShutdown = std::move(handler); }

  // A command of the window menu; 16 to 31 open the About box.
  void OnSysCommand(unsigned id);

  void done(int result) override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void AddAboutCommand();

  KeyState m_keys;
  QAction* m_about = nullptr;
  QPushButton* m_update = nullptr;
  QProgressBar* m_progress = nullptr;
  std::function<void()> m_onUpdate;
  std::function<void()> m_onShutdown;
};

}  // namespace torva::ui
