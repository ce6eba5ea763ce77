#pragma once

#include <optional>
#include <string>

namespace torva::ui::station {

// Where the unit at a port is.
enum class TilePhase {
  kWaiting,  // no unit has come yet
  kWorking,  // a unit's run is in flight
  kDone,     // its run has ended and the unit is still plugged in
  kFree,     // the unit has left; the next one starts the tile anew
};

// How the last unit's run ended.
enum class TileResult { kNone, kUpdated, kUpToDate, kFailed, kInterrupted };

// One port's tile: what it shows, as the station's events left it.
struct Tile {
  std::string place;
  std::optional<std::string> serial;
  TilePhase phase = TilePhase::kWaiting;
  // The stage in flight or last reached: 0 before the first, 1 or 2.
  int stage = 0;
  long long position = 0;
  long long range = 0;
  TileResult result = TileResult::kNone;
  // What the run said last (a message box's or a note's text), and why a failed run failed.
  std::string message;
  std::string cause;
};

// The result a unit's run ended with, by its exit status (torva-update's: 0 updated,
// 2 up to date, 130 and 143 interrupted, anything else failed).
TileResult ResultOfStatus(long long status);

}  // namespace torva::ui::station
