/*
 * Maps a run's exit status to a tile's result, never to kNone: a status without a case of its own
 * counts as failed.
 */
#include "ui/station/Tile.h"

#include "cli/run/ExitStatus.h"

namespace torva::ui::station {

TileResult ResultOfStatus(long long status) {
  switch (status) {
    case cli::kExitUpdated:
      return TileResult::kUpdated;
    case cli::kExitUpToDate:
      return TileResult::kUpToDate;
    case cli::kExitInterrupted:
    case cli::kExitTerminated:
      return TileResult::kInterrupted;
    default:
      return TileResult::kFailed;
  }
}

}  // namespace torva::ui::station
