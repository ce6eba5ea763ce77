/*
 * Runs one updater session from start to end of dialog.
 */
#include "ui/qt/MainDialogRun.h"

#include <cstdlib>
#include <memory>

#include "core/ExitLeavingThreads.h"
#include "ui/qt/UpdaterSession.h"

namespace torva::ui {

void RunMainDialog(HidPort& hid, Clock& clock) {
  auto session = std::make_unique<UpdaterSession>(hid, clock);
  session->Start();
  session->Exec();
  // Tested while the session still exists, because returning would destroy it.
  if (session->LeftThreadRunning()) ExitLeavingThreads(EXIT_SUCCESS);
}

}  // namespace torva::ui
