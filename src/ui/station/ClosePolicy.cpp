#include "ui/station/ClosePolicy.h"

#include <algorithm>

namespace torva::ui::station {

CloseStep StepOnClose(const StationModel& model, int stopsSent) {
  if (!model.Running()) return CloseStep::kCloseNow;
  const bool inFlight = model.InFlight() > 0;
  if (stopsSent == 0) return inFlight ? CloseStep::kAskFinishOrCut : CloseStep::kStopAndWait;
  if (stopsSent == 1 && inFlight) return CloseStep::kAskCutOrWait;
  return CloseStep::kWait;
}

// The station starts nothing new at the first stop request and interrupts the runs in flight
// at the second.
int StopsFor(CloseAnswer answer, int stopsSent) {
  switch (answer) {
    case CloseAnswer::kFinish:
      return std::max(stopsSent, 1);
    case CloseAnswer::kCut:
      return std::max(stopsSent, 2);
    case CloseAnswer::kKeepWorking:
      break;
  }
  return stopsSent;
}

}  // namespace torva::ui::station
