// What the station window makes of torva-update --station --json: sequences of the lines the
// station writes (and lines it should never write) against the tiles, counts and state
// they leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/station/StationModel.h"

namespace torva::ui::station {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each phase a fixed word, so that a tile can be compared as text and a failed test reads
// plainly.
const char* PhaseName(TilePhase phase) {
  switch (phase) {
    case TilePhase::kWaiting:
      return "waiting";
    case TilePhase::kWorking:
      return "working";
    case TilePhase::kDone:
      return "done";
    case TilePhase::kFree:
      return "free";
  }
  return "?";
}

// A tile without a result yet gives "-", which keeps it apart from every finished one in the
// described text.
const char* ResultName(TileResult result) {
  switch (result) {
    case TileResult::kNone:
      return "-";
    case TileResult::kUpdated:
      return "updated";
    case TileResult::kUpToDate:
      return "up-to-date";
    case TileResult::kFailed:
      return "failed";
    case TileResult::kInterrupted:
      return "interrupted";
  }
  return "?";
}

// "1-1 TLX2-0001 working stage 2 120/164 - |message|cause|"
std::string Describe(const Tile& tile) {
  // Puts every compared field into one string, so a change to any of them shows up in the table
  // below. A missing serial becomes "(none)", and the bars make an empty message or cause visible.
  return tile.place + " " + (tile.serial ? *tile.serial : "(none)") + " " + PhaseName(tile.phase) +
         " stage " + std::to_string(tile.stage) + " " + std::to_string(tile.position) + "/" +
         std::to_string(tile.range) + " " + ResultName(tile.result) + " |" + tile.message + "|" +
         tile.cause + "|";
}

// Keeps the model's own order of tiles, so the comparison checks the order as well as the
// contents.
std::vector<std::string> Described(const StationModel& model) {
  std::vector<std::string> tiles;
  for (const Tile& tile : model.Tiles()) tiles.push_back(Describe(tile));
  return tiles;
}

// The lines a station writes, shortened to what the window reads.
std::string Arrival(const std::string& place, const std::string& serial) {
  // An empty serial is written as a JSON null without quotes, which stands for a unit that has
  // none. The helpers here paste their texts in as they are, so a text given to them must hold no
  // quote or backslash.
  return R"({"event":"arrival","time_ms":1,"place":")" + place + R"(","serial":)" +
         (serial.empty() ? "null" : "\"" + serial + "\"") + "}";
}
std::string Stage(const std::string& place, int number) {
  // The tile's stage comes from "number"; the stage name is a filler that no tile shows.
  return R"({"event":"stage","time_ms":2,"place":")" + place + R"(","stage":"x","number":)" +
         std::to_string(number) + "}";
}
std::string Progress(const std::string& place, int position) {
  // The range is fixed at 164, so positions used with this helper must stay within it. The stage
  // named here does not set the tile's stage number: the updated unit in the table gets progress
  // but no stage line, and stays at stage 0.
  return R"({"event":"progress","time_ms":3,"place":")" + place + R"(","stage":"soc","position":)" +
         std::to_string(position) + R"(,"range":164,"bytes":0,"total_bytes":1})";
}
std::string Message(const std::string& place, const std::string& text) {
  return R"({"event":"message","time_ms":4,"place":")" + place +
         R"(","caption":"Update","text":")" + text + R"(","icon":"error"})";
}
std::string Note(const std::string& place, const std::string& text) {
  // A note with a place ends up in the same tile field as a message, as the "Interrupted." case
  // shows.
  return R"({"event":"note","time_ms":4,"place":")" + place + R"(","text":")" + text + R"("})";
}
std::string Outcome(const std::string& place, int status, const std::string& cause = "") {
  // The cause is left out altogether when empty, so both forms of the line are tested.
  return R"({"event":"outcome","time_ms":5,"place":")" + place + R"(","status":)" +
         std::to_string(status) + (cause.empty() ? "" : R"(,"cause":")" + cause + "\"") + "}";
}
std::string Freed(const std::string& place) {
  // The place is null because the station itself speaks; the port is named by "freed", and the
  // wording of the text is for the reader only.
  return R"({"event":"note","time_ms":6,"place":null,"text":"Port )" + place +
         R"( is free: its unit has left.","freed":")" + place + R"("})";
}
std::string Counts(int updated, int upToDate, int failed) {
  // The totals travel as fields of their own beside the text, so the text can be shortened here.
  return R"({"event":"note","time_ms":7,"place":null,"text":"Updated ...","updated":)" +
         std::to_string(updated) + R"(,"up_to_date":)" + std::to_string(upToDate) +
         R"(,"failed":)" + std::to_string(failed) + "}";
}
std::string StationNote(const std::string& text) {
  return R"({"event":"note","time_ms":0,"place":null,"text":")" + text + R"("})";
}
std::string StationOutcome(int status) {
  // A null place marks the end of the station itself, in contrast to the outcome of one unit's
  // run.
  return R"({"event":"outcome","time_ms":9,"place":null,"status":)" + std::to_string(status) +
         R"(,"result":"interrupted"})";
}

// One row of the table: the ports the model starts with, the lines it is fed in order, and the
// tiles expected after the last of them.
struct Case {
  const char* name;
  std::vector<std::string> ports;
  std::vector<std::string> lines;
  std::vector<std::string> tiles;
};

TEST(StationModel, EventSequencesLeaveTheirTiles) {
  // Outcome statuses map to results here: 0 is updated, 1 failed, 2 up to date, and 130 and 143
  // interrupted. An arrival clears what the previous unit left, so port 1-2 shows C with no result
  // after B was updated. A freed line counts only after a run has ended: sent before the arrival
  // or during the run, it leaves the tile as it was. In the last row, a stage number of 3 and a
  // position of 200 in a range of 164 are refused although they are well-formed JSON.
  const Case cases[] = {
      {"ports given have their tiles from the start, in their order",
       {"1-2", "1-1"},
       {},
       {"1-2 (none) waiting stage 0 0/0 - |||", "1-1 (none) waiting stage 0 0/0 - |||"}},
      {"a unit in flight",
       {"1-1"},
       {Arrival("1-1", "TLX2-0001"), Stage("1-1", 1), Progress("1-1", 30), Stage("1-1", 2),
        Progress("1-1", 120)},
       {"1-1 TLX2-0001 working stage 2 120/164 - |||"}},
      {"updated, and the port a unit comes to without --port gets a tile",
       {},
       {Arrival("2-1", ""), Progress("2-1", 164), Message("2-1", "Update OK"), Outcome("2-1", 0)},
       {"2-1 (none) done stage 0 164/164 updated |Update OK||"}},
      {"failed, with its cause",
       {"1-1"},
       {Arrival("1-1", "A"), Stage("1-1", 1), Message("1-1", "Checksum error!"),
        Outcome("1-1", 1, "page 5: wrong checksum")},
       {"1-1 A done stage 1 0/0 failed |Checksum error!|page 5: wrong checksum|"}},
      {"up to date, and interrupted by either signal",
       {"1-1", "1-2", "1-3"},
       {Arrival("1-1", "A"), Outcome("1-1", 2), Arrival("1-2", "B"), Note("1-2", "Interrupted."),
        Outcome("1-2", 130), Arrival("1-3", "C"), Outcome("1-3", 143)},
       {"1-1 A done stage 0 0/0 up-to-date |||",
        "1-2 B done stage 0 0/0 interrupted |Interrupted.||",
        "1-3 C done stage 0 0/0 interrupted |||"}},
      {"a run whose program dies: what the station says of it is the tile's",
       {"1-1"},
       {Arrival("1-1", "A"), Stage("1-1", 2), Note("1-1", "torva-update was ended by a signal"),
        Outcome("1-1", 1, "torva-update was ended by a signal")},
       {"1-1 A done stage 2 0/0 failed |torva-update was ended by a signal|torva-update was "
        "ended by a signal|"}},
      {"a freed port keeps its last result until the next unit starts it anew",
       {"1-1", "1-2"},
       {Arrival("1-1", "A"), Message("1-1", "Checksum error!"), Outcome("1-1", 1, "page 5"),
        Freed("1-1"), Arrival("1-2", "B"), Outcome("1-2", 0), Freed("1-2"), Arrival("1-2", "C")},
       {"1-1 A free stage 0 0/0 failed |Checksum error!|page 5|",
        "1-2 C working stage 0 0/0 - |||"}},
      {"a port freed with no run ended there, and a second outcome, change nothing",
       {"1-1"},
       {Freed("1-1"), Arrival("1-1", "A"), Freed("1-1"), Outcome("1-1", 0), Outcome("1-1", 1)},
       {"1-1 A done stage 0 0/0 updated |||"}},
      {"lines that are no station event, and kinds the window does not know, change nothing",
       {"1-1"},
       {Arrival("1-1", "A"),
        "",
        "not json",
        "[1,2]",
        R"({"place":"1-1"})",
        R"({"event":7,"place":"1-1"})",
        R"({"event":"stage","place":5,"number":1})",
        R"({"event":"stage","place":"1-1","number":3})",
        R"({"event":"progress","place":"1-1","position":200,"range":164})",
        R"({"event":"progress","place":"1-1","position":"5","range":164})",
        R"({"event":"arrival","place":"1-1","serial":5})",
        R"({"event":"arrival","place":null,"serial":"X"})",
        R"({"event":"outcome","place":"1-1","status":"0"})",
        R"({"event":"outcome","place":"1-1","status":0,"cause":3})",
        R"({"event":"note","place":null,"text":"x","freed":7})",
        R"({"event":"note","place":null,"text":"x","stops":"1"})",
        R"({"event":"field","place":"1-1","field":"device","text":"TORVA-LX2 Updater"})",
        R"({"event":"summary","place":"1-1","status":0,"result":"updated","text":"x"})",
        R"({"event":"something-new","place":"1-1"})",
        "{\"event\":\"stage\",\"place\":\"1-1\"",
        "\xff\xfe{}"},
       {"1-1 A working stage 0 0/0 - |||"}},
  };
  for (const Case& c : cases) {
    // Each row gets a new model, so no tile or count carries over from the row before.
    StationModel model(c.ports);
    for (const std::string& line : c.lines) model.TakeLine(line);
    EXPECT_EQ(Described(model), c.tiles) << c.name;
  }
}

TEST(StationModel, UnreadableLinesAreCountedAndTheLastKept) {
  StationModel model({});
  // Of these three lines, the cut-off object and the bare word count as unread. The middle one is
  // a proper event of an unknown kind and is passed over without being counted, so the total is 2.
  model.TakeLine("{\"event\":\"stage\"");
  model.TakeLine(R"({"event":"something-new"})");
  model.TakeLine("garbage");
  EXPECT_EQ(model.UnreadLines(), 2);
  EXPECT_EQ(model.UnreadLine(), "garbage");
}

TEST(StationModel, CountsAndTheStationsOwnNotes) {
  StationModel model({"1-1"});
  EXPECT_EQ(model.State(), StationState::kStarting);
  // The counts line is also a station note with a text, yet it must not replace the status: after
  // both lines the status still reads "Watching for units at 1-1."
  model.TakeLine(StationNote("Watching for units at 1-1."));
  model.TakeLine(Counts(3, 1, 2));
  EXPECT_EQ(model.State(), StationState::kWatching);
  EXPECT_EQ(model.StatusText(), "Watching for units at 1-1.");
  EXPECT_EQ(model.Counts().updated, 3);
  EXPECT_EQ(model.Counts().upToDate, 1);
  EXPECT_EQ(model.Counts().failed, 2);
}

// The runs in flight are what closing the window asks about.
TEST(StationModel, InFlightCountsTheRunsUnderWay) {
  StationModel model({"1-1", "1-2", "1-3"});
  model.TakeLine(Arrival("1-1", "A"));
  model.TakeLine(Arrival("1-2", "B"));
  model.TakeLine(Arrival("1-3", "C"));
  // An outcome takes its run out of the count at once, without waiting for the port to be freed:
  // three arrivals less one outcome leave 2.
  model.TakeLine(Outcome("1-3", 0));
  EXPECT_EQ(model.InFlight(), 2);
}

TEST(StationModel, AStationThatEndsWithItsOutcomeHasEnded) {
  StationModel model({"1-1"});
  model.TakeLine(Arrival("1-1", "A"));
  // This tells the model that the window has asked for a stop. The state changes at once, but the
  // stops taken stay at 0 until the station's own note confirms the number.
  model.Stopping(1);
  EXPECT_EQ(model.State(), StationState::kFinishing);
  EXPECT_EQ(model.StopsTaken(), 0);
  model.TakeLine(R"({"event":"note","place":null,"text":"Stopping: ...","stops":1})");
  EXPECT_EQ(model.StopsTaken(), 1);
  EXPECT_EQ(model.StatusText(), "Stopping: ...");
  model.TakeLine(Outcome("1-1", 0));
  // The station's outcome has to come before the end of the process: together they make an orderly
  // end, while an end without a told outcome is taken as a failure.
  model.TakeLine(StationOutcome(130));
  model.Ended(130);
  EXPECT_EQ(model.State(), StationState::kEnded);
  EXPECT_FALSE(model.Running());
  EXPECT_THAT(Described(model), ElementsAre("1-1 A done stage 0 0/0 updated |||"));
}

// A station killed, or ended without telling how, says so; the runs it left in flight are
// shown as interrupted, since no one can tell how they ended.
TEST(StationModel, AStationThatDiesSaysSoAndItsRunsInFlightAreCutOff) {
  // One way for the station to go wrong. An empty status stands for a process ended by a signal,
  // which has no exit status to give.
  struct Ending {
    std::optional<int> status;
    bool toldOutcome;
    const char* says;
  };
  // Having told an outcome is not enough for an orderly end: the last row tells 130 but ends with
  // status 1, and still counts as failed. Its text only drops the words about an outcome not told.
  const Ending endings[] = {
      {std::nullopt, false, "torva-update --station was ended by a signal; it said last: boom"},
      {2, false,
       "torva-update --station ended with status 2 before it had told how it ended; it "
       "said last: boom"},
      {1, true, "torva-update --station ended with status 1; it said last: boom"},
  };
  for (const Ending& ending : endings) {
    StationModel model({"1-1", "1-2"});
    model.TakeLine(Arrival("1-1", "A"));
    model.TakeLine(Arrival("1-2", "B"));
    model.TakeLine(Outcome("1-2", 0));
    // The last line from the error stream is kept and quoted at the end of the status text.
    model.TakeErrorLine("boom");
    if (ending.toldOutcome) model.TakeLine(StationOutcome(130));
    model.Ended(ending.status);
    EXPECT_EQ(model.State(), StationState::kFailed);
    EXPECT_EQ(model.StatusText(), ending.says);
    // Only the run still in flight is changed by the end: port 1-2 had its outcome already and
    // keeps it.
    EXPECT_EQ(model.Tiles()[0].result, TileResult::kInterrupted);
    EXPECT_THAT(model.Tiles()[0].message, HasSubstr("The station ended before this unit's run"));
    EXPECT_EQ(model.Tiles()[1].result, TileResult::kUpdated);
    // Once the station has ended nothing may count as in flight, or closing the window would still
    // ask about runs that are gone.
    EXPECT_EQ(model.InFlight(), 0);
  }
}

TEST(StationModel, AStationThatCannotStartSaysWhy) {
  StationModel model({"1-1"});
  // The reason is given without a full stop, and the model adds one to finish its sentence.
  model.NotStarted("No such file or directory");
  EXPECT_EQ(model.State(), StationState::kFailed);
  EXPECT_EQ(model.StatusText(), "torva-update cannot be started: No such file or directory.");
  // An end reported after the failed start must not put the general text about a signal in place
  // of the real reason.
  model.Ended(std::nullopt);
  EXPECT_EQ(model.StatusText(), "torva-update cannot be started: No such file or directory.");
}

}  // namespace
}  // namespace torva::ui::station
