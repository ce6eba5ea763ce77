#pragma once

#include "base/Clock.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/HidPort.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/QtWindowOps.h"

namespace torva::ui {

// The main dialog with the engine behind it: the Update button and every way of ending
// the dialog reach the engine, and the engine reaches the dialog through QtWindowOps.
// Destroy it only when LeftThreadRunning() is false: a loop left running still uses all of
// it.
class UpdaterSession {
 public:
  UpdaterSession(HidPort& hid, Clock& clock);
  UpdaterSession(const UpdaterSession&) = delete;
  UpdaterSession& operator=(const UpdaterSession&) = delete;

  // The engine's start-up: title, removal notices, both loops, carried versions.
  void Start();
  // Runs the dialog modally until it ends; the shutdown has run by then.
  void Exec();
  bool LeftThreadRunning() const { return m_engine.LeftThreadRunning(); }

  MainDialog& Dialog() { return m_dialog; }
  CUpdateFirmwareDlg& Engine() { return m_engine; }

 private:
  MainDialog m_dialog;
  QtWindowOps m_window;
  CUpdateFirmwareDlg m_engine;
};

}  // namespace torva::ui
