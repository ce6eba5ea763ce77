#include "ui/station/StationTexts.h"

namespace torva::ui::station {

const char* StageText(const Tile& tile) {
  switch (tile.phase) {
    case TilePhase::kWaiting:
      return kNoUnitYet;
    case TilePhase::kDone:
      return kDoneUnplug;
    case TilePhase::kFree:
      return kPortFree;
    case TilePhase::kWorking:
      break;
  }
  return tile.stage == 2 ? kStageTwo : tile.stage == 1 ? kStageOne : kFinding;
}

const char* ResultWord(const Tile& tile) {
  if (tile.phase == TilePhase::kWorking) return kWorkingWord;
  switch (tile.result) {
    case TileResult::kUpdated:
      return kUpdatedWord;
    case TileResult::kUpToDate:
      return kUpToDateWord;
    case TileResult::kFailed:
      return kFailedWord;
    case TileResult::kInterrupted:
      return kInterruptedWord;
    case TileResult::kNone:
      break;
  }
  return kWaitingWord;
}

}  // namespace torva::ui::station
