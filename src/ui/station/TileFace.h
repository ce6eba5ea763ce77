#pragma once

#include "ui/station/StationLook.h"
#include "ui/station/Tile.h"

namespace torva::ui::station {

// How a tile's result stands: its word in large type and its colours.
struct TileFace {
  const char* word;
  Look look;
};

// The unit's result; while its run is in flight, that it is being updated; before any unit,
// that the port is ready.
TileFace FaceOf(const Tile& tile);

}  // namespace torva::ui::station
