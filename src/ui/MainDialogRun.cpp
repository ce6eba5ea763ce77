#include "ui/MainDialogRun.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "log/UpdateLog.h"
#include "ui/UpdaterSession.h"

namespace torva::ui {
namespace {

// A loop that did not stop still uses the dialog, the engine and the HID port: end the
// process without destroying any of them. The standard streams, which the loops never use,
// are flushed; the update log, which the worker may be writing this very moment, is flushed
// under its write lock.
[[noreturn]] void ExitLeavingThreads() {
  std::fflush(stdout);
  std::fflush(stderr);
  FlushLogForExit();
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

void RunMainDialog(HidPort& hid, Clock& clock) {
  auto session = std::make_unique<UpdaterSession>(hid, clock);
  session->Start();
  session->Exec();
  if (session->LeftThreadRunning()) ExitLeavingThreads();
}

}  // namespace torva::ui
