/*
 * Turns the station's lines, its exit status and the window's stop requests into the state the
 * window shows. An event with a place goes to that port's tile; one without can change the counts,
 * the status text, the stops taken or the remembered outcome. Ended checks that outcome against
 * the exit status, so it must come after the last line has been taken. It also closes the tiles
 * still working.
 */
#include "ui/station/StationModel.h"

#include <algorithm>

#include "cli/run/ExitStatus.h"

namespace torva::ui::station {
namespace {

using Kind = StationEvent::Kind;

constexpr char kCannotStart[] = "torva-update cannot be started: ";
constexpr char kEndedWithStatus[] = "torva-update --station ended with status ";
constexpr char kEndedBySignal[] = "torva-update --station was ended by a signal";
constexpr char kEndedWithoutOutcome[] = " before it had told how it ended";
constexpr char kLastSaid[] = "; it said last: ";
constexpr char kRunCutOff[] =
    "The station ended before this unit's run did: check the unit and plug it in again.";

// Up to date is not among these, so a station that exits with that status is shown as failed.
bool EndsAStation(long long status) {
  return status == cli::kExitUpdated || status == cli::kExitFailed ||
         status == cli::kExitInterrupted || status == cli::kExitTerminated;
}

}  // namespace

StationModel::StationModel(const std::vector<std::string>& ports) {
  for (const std::string& port : ports) TileAt(port);
}

bool StationModel::Running() const {
  return state_ != StationState::kEnded && state_ != StationState::kFailed;
}

int StationModel::InFlight() const {
  return static_cast<int>(std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& tile) {
    return tile.phase == TilePhase::kWorking;
  }));
}

void StationModel::TakeLine(std::string_view line) {
  const auto event = ParseStationLine(line);
  if (!event) {
    unreadLine_ = std::string(line);
    ++unreadLines_;
    return;
  }
  // Only the first readable line moves the state, so output that comes after a stop request does
  // not turn kFinishing back into kWatching.
  if (state_ == StationState::kStarting) state_ = StationState::kWatching;
  Apply(*event);
}

void StationModel::TakeErrorLine(std::string_view line) {
  if (!line.empty()) lastErrorLine_ = std::string(line);
}

void StationModel::Stopping(int stops) {
  if (!Running()) return;
  state_ = stops >= 2 ? StationState::kInterrupting : StationState::kFinishing;
}

void StationModel::Ended(std::optional<int> exitStatus) {
  if (!Running()) return;
  // An empty outcomeStatus_ equals no number, so exit status 0 without an outcome counts as a
  // failure: "ended with status 0 before it had told how it ended".
  if (exitStatus && outcomeStatus_ == *exitStatus && EndsAStation(*exitStatus)) {
    state_ = StationState::kEnded;
  } else if (!exitStatus) {
    Fail(kEndedBySignal);
  } else {
    Fail(kEndedWithStatus + std::to_string(*exitStatus) +
         (outcomeStatus_ ? "" : kEndedWithoutOutcome));
  }
  // A run the station did not see to its end has no result the window can show.
  for (Tile& tile : tiles_) {
    if (tile.phase != TilePhase::kWorking) continue;
    tile.phase = TilePhase::kDone;
    tile.result = TileResult::kInterrupted;
    tile.message = kRunCutOff;
  }
}

void StationModel::NotStarted(const std::string& why) {
  if (Running()) Fail(kCannotStart + why);
}

void StationModel::Fail(const std::string& why) {
  state_ = StationState::kFailed;
  statusText_ = why + (lastErrorLine_.empty() ? "." : kLastSaid + lastErrorLine_);
}

void StationModel::Apply(const StationEvent& event) {
  if (event.place) {
    ApplyToTile(event, TileAt(*event.place));
    return;
  }
  switch (event.kind) {
    case Kind::kCounts:
      counts_ = {event.updated, event.upToDate, event.failed};
      break;
    case Kind::kStopTaken:
      // The larger number is kept, so a repeated answer cannot lower the count StationProcess
      // waits on before its next signal.
      stopsTaken_ = static_cast<int>(std::max<long long>(stopsTaken_, event.stops));
      statusText_ = event.text;
      break;
    case Kind::kText:
      statusText_ = event.text;
      break;
    case Kind::kOutcome:
      outcomeStatus_ = event.status;
      break;
    default:
      break;
  }
}

void StationModel::ApplyToTile(const StationEvent& event, Tile& tile) {
  switch (event.kind) {
    case Kind::kArrival: {
      // A fresh tile clears the last unit's stage, bar, result, message and cause; only the place
      // is carried over.
      Tile arrived;
      arrived.place = tile.place;
      arrived.serial = event.serial;
      arrived.phase = TilePhase::kWorking;
      tile = std::move(arrived);
    } break;
    case Kind::kStage:
      tile.stage = event.stage;
      break;
    case Kind::kProgress:
      tile.position = event.position;
      tile.range = event.range;
      break;
    case Kind::kText:
      tile.message = event.text;
      break;
    case Kind::kOutcome:
      // Only a run in flight ends; a second outcome for the same run changes nothing.
      if (tile.phase != TilePhase::kWorking) break;
      tile.phase = TilePhase::kDone;
      tile.result = ResultOfStatus(event.status);
      tile.cause = event.cause;
      break;
    case Kind::kFreed:
      // A tile still working keeps its phase. The result stays too, so a free port keeps the
      // colours of its last unit until the next arrives.
      if (tile.phase == TilePhase::kDone) tile.phase = TilePhase::kFree;
      break;
    default:
      break;
  }
}

// Finds the port's tile or appends one. Tiles are never removed, so an index keeps its port, but
// appending may move the storage: use the reference before another port can be added.
Tile& StationModel::TileAt(const std::string& place) {
  const auto found = std::find_if(tiles_.begin(), tiles_.end(),
                                  [&](const Tile& tile) { return tile.place == place; });
  if (found != tiles_.end()) return *found;
  Tile tile;
  tile.place = place;
  tiles_.push_back(std::move(tile));
  return tiles_.back();
}

}  // namespace torva::ui::station
