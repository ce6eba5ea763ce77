#pragma once

#include "ui/station/StationModel.h"

namespace torva::ui::station {

// What closing the window does, by where the station is and how many stop requests the
// window has sent it. A stage cut in the middle leaves a unit to be updated again, so the
// window never cuts a run in flight without asking.
enum class CloseStep {
  kCloseNow,        // the station has ended: the window closes
  kStopAndWait,     // nothing in flight: one stop request, and the window closes when it ends
  kAskFinishOrCut,  // runs in flight: let them finish, cut them now, or keep working
  kAskCutOrWait,    // already finishing with runs in flight: cut them now, or keep waiting
  kWait,            // already stopping: the window closes when the station ends
};

CloseStep StepOnClose(const StationModel& model, int stopsSent);

// The answers to the close question, and how many stop requests each means in all.
enum class CloseAnswer { kFinish, kCut, kKeepWorking };
int StopsFor(CloseAnswer answer, int stopsSent);

}  // namespace torva::ui::station
