/*
 * Chooses a tile's line by its phase; the stage counts only while a run works, and one other than
 * 1 or 2 reads as finding.
 */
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

}  // namespace torva::ui::station
