/*
 * Picks a tile's colours; a working run is tested first, since its result is still kNone and would
 * otherwise give the waiting look.
 */
#include "ui/station/StationLook.h"

namespace torva::ui::station {

Look ResultLook(const Tile& tile) {
  if (tile.phase == TilePhase::kWorking) return kWorkingLook;
  switch (tile.result) {
    case TileResult::kUpdated:
      return kUpdatedLook;
    case TileResult::kUpToDate:
      return kUpToDateLook;
    case TileResult::kFailed:
      return kFailedLook;
    case TileResult::kInterrupted:
      return kInterruptedLook;
    case TileResult::kNone:
      break;
  }
  return kWaitingLook;
}

}  // namespace torva::ui::station
