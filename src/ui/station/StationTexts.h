/*
 * Keeps the window's wording together, as inline constants that the including files share. %1 and
 * %2 mark where QString::arg puts its values, lowest number first, so a reworded text must keep
 * its markers. StageText picks from the phase and stage texts for the tile it is given.
 */
#pragma once

#include "ui/station/Tile.h"

namespace torva::ui::station {

// The window's own texts. What the runs and the station say is shown as they said it.
inline constexpr char kWindowTitle[] = "TORVA-LX2 Station";
inline constexpr char kNoSerial[] = "no serial number";
inline constexpr char kNoUnitYet[] = "Waiting for a unit";
// Shown while a run works and its stage is still 0, between the arrival and the first stage event.
inline constexpr char kFinding[] = "Finding the unit";
inline constexpr char kStageOne[] = "Stage 1 of 2: microcontroller";
inline constexpr char kStageTwo[] = "Stage 2 of 2: SoC package";
inline constexpr char kDoneUnplug[] = "Done: unplug the unit";
inline constexpr char kPortFree[] = "Port free: the unit has left";
inline constexpr char kUpdatedWord[] = "UPDATED";
inline constexpr char kUpToDateWord[] = "UP TO DATE";
inline constexpr char kFailedWord[] = "FAILED";
inline constexpr char kInterruptedWord[] = "INTERRUPTED";
inline constexpr char kWorkingWord[] = "UPDATING";
inline constexpr char kWaitingWord[] = "READY";
// The number replaces %1: a count of 3 gives "Updated 3".
inline constexpr char kUpdatedCount[] = "Updated %1";
inline constexpr char kUpToDateCount[] = "Up to date %1";
inline constexpr char kFailedCount[] = "Failed %1";
// %1 is how many such lines have come and %2 the last of them, which StatusLine cuts to 120
// characters.
inline constexpr char kUnreadLines[] =
    "torva-update wrote %1 line(s) that are not its events; the last: %2";
// StatusLine shows one of these three while the station still runs after a close request:
// kClosingCut once two stops are asked for, otherwise this one with runs in flight and
// kClosingStopped with none.
inline constexpr char kClosingWhenDone[] =
    "Closing: no new update starts; the window closes when the updates in flight have finished.";
inline constexpr char kClosingCut[] = "Closing: the updates in flight are being interrupted.";
inline constexpr char kClosingStopped[] = "Closing: waiting for the station to end.";
inline constexpr char kNoUpdater[] =
    "torva-update cannot be found: not beside torva-station and not on PATH (--updater PATH "
    "names it).";

// The close question.
inline constexpr char kQuestionTitle[] = "Close the station?";
inline constexpr char kInFlightText[] = "%1 update(s) in flight.";
inline constexpr char kCutWarning[] =
    "A unit whose update is cut in the middle must be updated again.";
inline constexpr char kFinishingText[] =
    "The station is finishing %1 update(s) in flight; the window closes when they end.";
inline constexpr char kFinishButton[] = "Let them finish, then close";
inline constexpr char kCutButton[] = "Cut them now";
inline constexpr char kKeepWorkingButton[] = "Keep working";
inline constexpr char kKeepWaitingButton[] = "Keep waiting";

// The accessible names of a tile's parts, as a screen reader announces them.
inline constexpr char kTileName[] = "Port %1";
inline constexpr char kPlaceName[] = "Place";
inline constexpr char kSerialName[] = "Serial number";
inline constexpr char kStageName[] = "Stage";
inline constexpr char kProgressName[] = "Progress";
inline constexpr char kResultName[] = "Result";
inline constexpr char kDetailName[] = "Details";
// These name the count labels themselves, apart from the changing text that the labels show.
inline constexpr char kUpdatedName[] = "Updated";
inline constexpr char kUpToDateName[] = "Up to date";
inline constexpr char kFailedName[] = "Failed";
inline constexpr char kStatusName[] = "Station";

// The tile's words for the unit's phase.
const char* StageText(const Tile& tile);

}  // namespace torva::ui::station
