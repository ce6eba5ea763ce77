#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/station/StationEvent.h"
#include "ui/station/Tile.h"

namespace torva::ui::station {

// Where the station program is.
enum class StationState {
  kStarting,      // started; nothing read from it yet
  kWatching,      // it watches the ports
  kFinishing,     // asked to stop once: it starts nothing new, the runs in flight finish
  kInterrupting,  // asked again: the runs in flight are interrupted
  kEnded,         // it ended as a station ends, with its outcome
  kFailed,        // it could not start, or ended otherwise (killed, or without its outcome)
};

struct SessionCounts {
  long long updated = 0;
  long long upToDate = 0;
  long long failed = 0;
};

// The window's state, made from the station's lines alone: a tile for each port given (there
// from the start, in their order) and for each port a unit comes to, the session's counts,
// and the station itself. No Qt, so that it is tested without a display.
class StationModel {
 public:
  explicit StationModel(const std::vector<std::string>& ports);

  // A line of the station's standard output.
  void TakeLine(std::string_view line);
  // A line of its standard error (a refused option, the results file that cannot be opened).
  void TakeErrorLine(std::string_view line);
  // The window has asked it to stop for the `stops`th time.
  void Stopping(int stops);
  // It has ended with `exitStatus` (nullopt: by a signal).
  void Ended(std::optional<int> exitStatus);
  // It could not be started, for the reason given.
  void NotStarted(const std::string& why);

  const std::vector<Tile>& Tiles() const { return tiles_; }
  const SessionCounts& Counts() const { return counts_; }
  StationState State() const { return state_; }
  bool Running() const;
  // How many stop requests the station has said it has taken.
  int StopsTaken() const { return stopsTaken_; }
  // The units whose runs are in flight.
  int InFlight() const;
  // What the station said last of itself ("Watching for units at 1-1, 1-2."), or, once it
  // has failed, what went wrong.
  const std::string& StatusText() const { return statusText_; }
  // The last line the window could not read, and how many there were.
  const std::string& UnreadLine() const { return unreadLine_; }
  int UnreadLines() const { return unreadLines_; }

 private:
  void Apply(const StationEvent& event);
  void ApplyToTile(const StationEvent& event, Tile& tile);
  void StationOutcome(long long status);
  Tile& TileAt(const std::string& place);
  void Fail(const std::string& why);

  std::vector<Tile> tiles_;
  SessionCounts counts_;
  StationState state_ = StationState::kStarting;
  std::string statusText_;
  std::string lastErrorLine_;
  std::optional<long long> outcomeStatus_;
  int stopsTaken_ = 0;
  std::string unreadLine_;
  int unreadLines_ = 0;
};

}  // namespace torva::ui::station
