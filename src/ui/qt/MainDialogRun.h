#pragma once

#include "base/Clock.h"
#include "device/HidPort.h"

namespace torva::ui {

// Runs the main dialog, with the engine behind it, until the dialog ends. When a loop did not
// stop within the shutdown wait, the process ends here, with status 0, destroying nothing the
// loop can still touch; every update log record written by then is put into the file first.
void RunMainDialog(HidPort& hid, Clock& clock);

}  // namespace torva::ui
