#include "ui/station/TileFace.h"

#include "ui/station/StationTexts.h"

namespace torva::ui::station {

TileFace FaceOf(const Tile& tile) {
  if (tile.phase == TilePhase::kWorking) return {kWorkingWord, kWorkingLook};
  switch (tile.result) {
    case TileResult::kUpdated:
      return {kUpdatedWord, kUpdatedLook};
    case TileResult::kUpToDate:
      return {kUpToDateWord, kUpToDateLook};
    case TileResult::kFailed:
      return {kFailedWord, kFailedLook};
    case TileResult::kInterrupted:
      return {kInterruptedWord, kInterruptedLook};
    case TileResult::kNone:
      break;
  }
  return {kWaitingWord, kWaitingLook};
}

}  // namespace torva::ui::station
