/*
 * Builds the dialog, window operations and engine in member order, then routes the dialog's two
 * handlers, which capture this, to the engine.
 */
#include "ui/qt/UpdaterSession.h"

namespace torva::ui {

UpdaterSession::UpdaterSession(HidPort& hid, Clock& clock)
    : m_window(m_dialog), m_engine(m_window, hid, clock) {
  m_dialog.SetUpdateHandler([this] { m_engine.OnBnClickedUpdate(); });
  m_dialog.SetShutdownHandler([this] { m_engine.OnClose(); });
}

void UpdaterSession::Start() {
  m_engine.OnInitDialog();
}

void UpdaterSession::Exec() {
  m_dialog.exec();
}

}  // namespace torva::ui
