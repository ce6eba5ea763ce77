// The parts of --all that run in this process: reading a child's JSON back, holding each
// device's outcome until its program has ended, the three views and the summary, the places
// found and the command line a child gets on Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/run/JsonReporter.h"
#include "cli/run/WindowsCommandLine.h"
#include "cli/tray/ChildEvents.h"
#include "cli/tray/DeviceList.h"
#include "cli/tray/DevicesPresent.h"
#include "cli/tray/TrayDevice.h"
#include "cli/tray/TrayLines.h"
#include "cli/tray/TrayScreen.h"
#include "cli/tray/TraySummary.h"
#include "console/TextLines.h"
#include "fakes/ScriptedHidPort.h"

namespace torva::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Every call as a line of text, to hold a run against a table.
class RecordingReporter final : public RunReporter {
 public:
  // In order of arrival. The tests read it from the end as well, to see what the latest step
  // caused.
  std::vector<std::string> calls;

  void Started(const RunStart&) override { calls.push_back("started"); }
  void FieldChanged(Field field, const std::string& text) override {
    calls.push_back("field " + std::to_string(static_cast<int>(field)) + " " + text);
  }
  // The two flags are written as adjacent digits, so "01" is application mode and identified. A
  // missing version is written as 0 and cannot be told from a version that is really 0.
  void DeviceFound(const DeviceReport& d) override {
    calls.push_back("device " + std::to_string(d.otaMode) + std::to_string(d.identified) + " " +
                    std::to_string(d.mVersion.value_or(0)) + " " +
                    std::to_string(d.sVersion.value_or(0)));
  }
  void StageStarted(Stage stage) override {
    calls.push_back("stage " + std::to_string(StageNumber(stage)));
  }
  // std::to_string writes six decimals; the first four characters keep two of them, so 0.250000
  // becomes 0.25.
  void Progress(const ProgressReport& p) override {
    calls.push_back("progress " + std::to_string(StageNumber(p.stage)) + " " +
                    std::to_string(p.position) + "/" + std::to_string(p.high) + " " +
                    std::to_string(p.bytes) + "/" + std::to_string(p.totalBytes) + " " +
                    std::to_string(p.stageFraction).substr(0, 4));
  }
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override {
    calls.push_back("message " + caption + "|" + text + "|" +
                    std::to_string(static_cast<int>(icon)));
  }
  void Note(const std::string& text) override { calls.push_back("note " + text); }
  void Cause(const std::string& cause) override { calls.push_back("cause " + cause); }
  void Outcome(ExitStatus status) override { calls.push_back("outcome " + std::to_string(status)); }
};

// What a child's JsonReporter writes, read back, is what it was told.
TEST(ChildEvents, AChildsEventsReadBackAsTheyWereReported) {
  // The child writes into a string here in place of a pipe, so both ends of the exchange run in
  // one process and no child program is needed.
  std::ostringstream json;
  JsonReporter child(json, RealSteadyNow, RealSteadyNow(), "1-4");
  child.Started(RunStart{std::nullopt});
  child.FieldChanged(Field::kDeviceVersion, "M:V1.14  S:V1.22");
  child.DeviceFound(DeviceReport{false, true, 0x0114, 0x12200, {}});
  child.DeviceFound(DeviceReport{true, false, std::nullopt, std::nullopt, {}});
  child.StageStarted(UpdateStage::kSocPackage);
  // The fraction is given as 0.0 but is heard as 0.25: it comes from the bytes, 463616 of 1854464,
  // and not from the value passed in here.
  child.Progress(ProgressReport{UpdateStage::kSocPackage, 100, 164, 0.0, 463616, 1854464});
  // The doubled backslash puts a backslash and an n into the text, not a line break. Both
  // characters must survive the JSON escaping and come back unchanged.
  child.Message("Error", "Device version is equal\\nCan't be Updated!", MessageIcon::kError);
  child.Note("Interrupted.");
  child.Outcome(kExitUpToDate);
  RecordingReporter heard;
  for (const std::string& line : Lines(json.str())) {
    EXPECT_TRUE(DecodeChildEvent(line, heard)) << line;
  }
  // Versions are recorded in decimal: 0x0114 is 276 and 0x12200 is 74240. Started leaves no call,
  // so the list begins with the field.
  EXPECT_THAT(heard.calls,
              ElementsAre("field 2 M:V1.14  S:V1.22", "device 01 276 74240", "device 10 0 0",
                          "stage 2", "progress 2 100/164 463616/1854464 0.25",
                          "message Error|Device version is equal\\nCan't be Updated!|1",
                          "note Interrupted.", "outcome 2"));
}

// A line is refused whole: a known event name with an unknown word, a wrong type or a number out
// of range makes no call at all. Among the versions, one lacks its 0x and the other, 0x1ffffffff,
// needs 33 bits. The stage, the icon and the exit status must each be one that is known, and a
// status given as a string does not count as a number.
TEST(ChildEvents, ALineThatIsNoEventOfOursTellsNothing) {
  RecordingReporter heard;
  for (const char* line :
       {"", "not json", "[1,2]", R"({"time_ms":1})", R"({"event":"dance"})",
        R"({"event":"field","field":"colour","text":"x"})", R"({"event":"field","field":"device"})",
        R"({"event":"device","mode":"ota","identified":true,"s_version":"12300"})",
        R"({"event":"device","mode":"ota","identified":true,"s_version":"0x1ffffffff"})",
        R"({"event":"device","mode":"sideways","identified":true})",
        R"({"event":"stage","stage":3})",
        R"({"event":"progress","stage":"soc","position":1,"range":164,"bytes":-1,"total_bytes":2})",
        R"({"event":"message","caption":"Error","text":"x","icon":"smile"})",
        R"({"event":"outcome","status":7})", R"({"event":"outcome","status":"0"})"}) {
    EXPECT_FALSE(DecodeChildEvent(line, heard)) << line;
  }
  // Checked after the whole loop, so a line that was refused but had already passed something on
  // would show up here.
  EXPECT_THAT(heard.calls, IsEmpty());
}

// The outcome is held until the program has ended, and must agree with how it ended.
TEST(TrayDevice, TheOutcomeGoesOutWhenTheProgramEndsAndOnlyIfItAgrees) {
  // An empty told is a child that never reported an outcome; an empty exit is one that a signal
  // ended and that has no exit status.
  struct Case {
    std::optional<ExitStatus> told;
    std::optional<int> exit;
    ExitStatus result;
    std::string reason;
  };
  // The first two rows agree and keep the child's own message as the reason. In the others the
  // outcome and the ending disagree or one is missing, and the result is a failure even where the
  // child had told kExitUpdated.
  const Case cases[] = {
      {kExitUpdated, 0, kExitUpdated, "Update OK,please plug out your device!"},
      {kExitUpToDate, 2, kExitUpToDate, "Update OK,please plug out your device!"},
      {kExitUpdated, 86, kExitFailed, "torva-update ended with status 86"},
      {std::nullopt, 1, kExitFailed, "torva-update ended without a result, with status 1"},
      {kExitUpdated, std::nullopt, kExitFailed, "torva-update was ended by a signal"},
  };
  for (const Case& c : cases) {
    RecordingReporter lane;
    TrayDevice device("1-3", lane);
    device.Message("Update", "Update OK,please plug out your device!", MessageIcon::kInformation);
    if (c.told) device.Outcome(*c.told);
    device.ErrorLine("a line on stderr");
    // A line from stderr is passed on at once as a note, without waiting for the program's end.
    EXPECT_EQ(lane.calls.back(), "note a line on stderr");
    const DeviceResult result = device.Ended(c.exit);
    EXPECT_EQ(result.place, "1-3");
    EXPECT_EQ(result.status, c.result);
    EXPECT_EQ(result.reason, c.reason);
    // The note was the lane's last call until now, so this outcome was sent by Ended. Its status
    // is the one settled on, which for the row with status 86 is 1 and not the 0 that the child
    // told.
    EXPECT_EQ(lane.calls.back(), "outcome " + std::to_string(c.result));
    // A run that went wrong itself says so as its outcome's cause too, as its record does.
    if (c.result == kExitFailed) {
      // The cause has to come directly before the outcome. The failing rows here are all ones
      // where the ending contradicts the child or the child told nothing.
      EXPECT_EQ(lane.calls.at(lane.calls.size() - 2), "cause " + c.reason);
      EXPECT_EQ(result.cause, c.reason);
    }
  }
}

// A note outranks an error line even when the error line comes later, as "late" does here. A child
// that told no outcome gets the text about its ending as its reason, although it had written to
// stderr. A program that could not be started goes through NotStarted, which sends the outcome
// itself without a call to Ended.
TEST(TrayDevice, WhatSaysWhyIsTheLastMessageOrNoteOrElseAnErrorLine) {
  RecordingReporter lane;
  TrayDevice quiet("1-1", lane);
  quiet.ErrorLine("torva-update: cannot reach the HID layer");
  EXPECT_EQ(quiet.Ended(1).reason, "torva-update ended without a result, with status 1");
  TrayDevice spoke("1-2", lane);
  spoke.ErrorLine("The device's USB node cannot be opened");
  spoke.Note("No device found.");
  spoke.Outcome(kExitNoDevice);
  spoke.ErrorLine("late");
  // The status must match the outcome told, 3 for kExitNoDevice; otherwise the reason would be
  // about the mismatch and not the note.
  EXPECT_EQ(spoke.Ended(3).reason, "No device found.");
  TrayDevice never("1-3", lane);
  const DeviceResult result = never.NotStarted("No such file or directory");
  EXPECT_EQ(result.reason, "torva-update cannot be started: No such file or directory");
  EXPECT_EQ(lane.calls.back(), "outcome 1");
}

// Updated and up-to-date both count as good, hence 2 of 4. The rows keep the order they are given
// in, 1-10 before 1-2 here, so any sorting has to be done beforehand. The first column is as wide
// as its longest entry, here the 7 letters of "unknown", which stands for a device without a
// place.
TEST(TraySummary, APersonReadsWhichDevicesFailedAndWhy) {
  const std::vector<DeviceResult> results = {
      {"1-1", kExitUpdated, "Update OK,please plug out your device!", {}},
      {"1-10", kExitFailed, "Checksum error!", {}},
      {"1-2",
       kExitUpToDate,
       "Device version is equal or higher than File version Can't be Updated!",
       {}},
      {std::nullopt, kExitFailed, "A TORVA-LX2 is present whose USB place cannot be told.", {}}};
  EXPECT_EQ(SummaryText(results),
            "2 of 4 devices updated or up to date.\n"
            "PLACE    RESULT      MESSAGE\n"
            "1-1      updated     Update OK,please plug out your device!\n"
            "1-10     failed      Checksum error!\n"
            "1-2      up-to-date  Device version is equal or higher than File version Can't be "
            "Updated!\n"
            "unknown  failed      A TORVA-LX2 is present whose USB place cannot be told.\n");
}

// A line for each device, drawn again in place: the cursor goes back up over the lines and
// each is cleared to its end; no line is longer than the terminal is wide.
TEST(TrayScreen, EachDeviceHasALineRedrawnInPlace) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{} + 1s;
  TrayScreen screen(out, 60, [&] { return now; });
  // The first drawing is made here, before any lane has news, which is why both lines of it say
  // "finding".
  screen.Begin({"1-1", "1-2"});
  screen.Lane(0).FieldChanged(Field::kFileVersion, "M:V1.15  S:V1.23");
  screen.Lane(0).StageStarted(UpdateStage::kMicrocontroller);
  // 41 of 164 is 25%, which fills 5 of the 20 cells. The bar spans both stages, so it is the
  // position that counts and not the share of stage one.
  screen.Lane(0).Progress(ProgressReport{UpdateStage::kMicrocontroller, 41, 164});
  screen.Lane(1).Message("Error", "Checksum error!", MessageIcon::kError);
  screen.Lane(1).Outcome(kExitFailed);
  screen.Tick();  // within 100 ms of the first drawing: nothing yet
  // Marks where the first drawing ends, so that the second can be compared on its own.
  const std::string first = out.str();
  now += 100ms;
  screen.Tick();
  const std::string redraw = out.str().substr(first.size());
  EXPECT_EQ(first,
            "1-1  finding          [                    ]   0%  \x1b[K\n"
            "1-2  finding          [                    ]   0%  \x1b[K\n");
  EXPECT_EQ(redraw,
            "\x1b[2A\r"
            "1-1  Microcontroller  [#####               ]  25%  \x1b[K\n"
            "1-2  failed           [                    ]   0%  Error: C\x1b[K\n");
}

// A station's port keeps its line: the unit that comes next there starts it anew, a new port
// adds one, and the running count is drawn below them all.
TEST(TrayScreen, AStationPortKeepsItsLineAndTheCountComesLast) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{} + 1s;
  TrayScreen screen(out, 60, [&] { return now; });
  // Arrived returns the index of the port's lane, a new one or the one it already had, and Lane
  // takes that index.
  screen.Lane(screen.Arrived("1-1")).Outcome(kExitUpdated);
  screen.Counts({1, 0, 0, "Updated 1, up to date 0, failed 0"});
  now += 100ms;
  screen.Tick();
  EXPECT_EQ(screen.Arrived("1-1"), 0u);
  EXPECT_EQ(screen.Arrived("1-2"), 1u);
  now += 100ms;
  screen.Tick();
  // The second drawing goes up by 2, the lines drawn the last time (one port and the count),
  // though it then writes 3. Going up by the new number would overwrite a line above the screen's
  // own.
  EXPECT_EQ(out.str(),
            "1-1  updated          [                    ]   0%  \x1b[K\n"
            "Updated 1, up to date 0, failed 0\x1b[K\n"
            "\x1b[2A\r"
            "1-1  finding          [                    ]   0%  \x1b[K\n"
            "1-2  finding          [                    ]   0%  \x1b[K\n"
            "Updated 1, up to date 0, failed 0\x1b[K\n");
}

TEST(TrayLines, EveryLineIsMarkedWithItsPlace) {
  std::ostringstream out;
  TrayLines lines(out);
  lines.Begin({"1-1", "2-3.1"});
  // Lanes are numbered in the order of the places given to Begin, so lane 1 is 2-3.1.
  lines.Lane(1).FieldChanged(Field::kFileVersion, "M:V1.15  S:V1.23");
  lines.Lane(1).StageStarted(UpdateStage::kMicrocontroller);
  lines.Lane(0).Message("Error", "Checksum error!", MessageIcon::kError);
  lines.Lane(0).Outcome(kExitFailed);
  lines.Finish({{"1-1", kExitFailed, "Checksum error!", {}}}, kExitFailed);
  // The field and the outcome print nothing of their own. The summary counts the results handed to
  // Finish, which is why it says 0 of 1 although Begin was given two places.
  EXPECT_THAT(
      Lines(out.str()),
      ElementsAre("Updating the devices at 1-1, 2-3.1",
                  "[2-3.1] Stage 1 of 2: programming the microcontroller",
                  "[1-1] Error: Checksum error!", "", "0 of 1 devices updated or up to date.",
                  "PLACE  RESULT      MESSAGE", "1-1    failed      Checksum error!"));
}

// The device is listed by libusb and by hidraw at one place: it is one device. Others of the
// vendor, and devices elsewhere, are not; those without a place come last.
TEST(DevicesPresent, OneEntryForEachPlaceInTheOrderAPersonReadsThem) {
  testing::ScriptedHidPort hid;
  // Seven interfaces come down to four devices: the two at 1-2 are merged, and product 3 and the
  // other vendor's entry are dropped. The entry with an empty place is kept as a device of its
  // own.
  hid.SetInterfaces({{"usb:1-10:4:0", 0x4E96, 2, true, true, "1-10"},
                     {"usb:1-2:5:0", 0x4E96, 1, true, true, "1-2"},
                     {"/sys/x/hidraw0", 0x4E96, 1, true, true, "1-2"},
                     {"/sys/x/hidraw1", 0x4E96, 1, true, true, ""},
                     {"/sys/x/hidraw2", 0x4E96, 3, true, true, "1-3"},
                     {"/sys/x/hidraw3", 0x046D, 0xC31C, true, true, "1-4"},
                     {"usb:1-9:6:0", 0x4E96, 1, true, true, "1-9"}});
  const auto devices = DevicesPresent(hid);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 4u);
  // PlacesOf leaves out the device without a place, so it gives three places for four devices and
  // its indexes match the list only up to there.
  EXPECT_THAT(PlacesOf(*devices), ElementsAre("1-2", "1-9", "1-10"));
  EXPECT_TRUE((*devices)[2].OtaMode());
  EXPECT_FALSE((*devices)[3].place);
  hid.FailEnumeration(true);
  // A failed enumeration gives no value at all, which a caller can tell apart from a list with
  // nothing in it.
  EXPECT_FALSE(DevicesPresent(hid));
}

// Compared as text, 1-10 would come before 1-2, because the character 1 sorts before 2. A place
// that is the beginning of another, as 1-2 is of 1-2.1, comes first. Each pair is tried both ways
// round and a place is held against itself, since a sort needs a strict order.
TEST(DevicesPresent, PlacesAreOrderedAsNumbersAreRead) {
  const std::pair<const char*, const char*> ordered[] = {
      {"1-2", "1-10"}, {"1-2.3", "1-2.10"}, {"1-9", "2-1"}, {"1-2", "1-2.1"}, {"A", "B"}};
  for (const auto& [before, after] : ordered) {
    EXPECT_TRUE(PlaceBefore(before, after)) << before << " " << after;
    EXPECT_FALSE(PlaceBefore(after, before)) << before << " " << after;
  }
  EXPECT_FALSE(PlaceBefore("1-2", "1-2"));
}

// A missing place reads "unknown" in the table but is null in the JSON, so a script cannot take
// the word for a real place. Finding at least one device gives kExitUpdated, finding none gives
// kExitNoDevice.
TEST(DeviceList, ATableForAPersonAndAnObjectEachForAScript) {
  testing::ScriptedHidPort hid;
  hid.SetInterfaces(
      {{"b", 0x4E96, 2, true, true, "1-1.10", "SN7"}, {"a", 0x4E96, 1, true, true, ""}});
  std::ostringstream table, json, none;
  EXPECT_EQ(ListDevices(hid, table, false), kExitUpdated);
  EXPECT_THAT(Lines(table.str()), ElementsAre("PLACE    MODE         PRODUCT  SERIAL",
                                              "1-1.10   ota          0x0002   SN7",
                                              "unknown  application  0x0001   -"));
  EXPECT_EQ(ListDevices(hid, json, true), kExitUpdated);
  const auto objects = Lines(json.str());
  ASSERT_EQ(objects.size(), 2u);
  // Looks for a stretch of the line, which fixes these keys, their order and their values but
  // leaves room for others around them.
  EXPECT_NE(
      objects[0].find(R"("place":"1-1.10","mode":"ota","product_id":"0x0002","serial":"SN7")"),
      std::string::npos);
  EXPECT_NE(objects[1].find(R"("place":null,"mode":"application")"), std::string::npos);
  hid.SetInterfaces({});
  EXPECT_EQ(ListDevices(hid, none, false), kExitNoDevice);
  EXPECT_EQ(none.str(), "No device found.\n");
}

// Each argument comes back whole from the C runtime's parser: the table's lines are what
// CommandLineToArgvW and the runtime read as these vectors.
TEST(WindowsCommandLine, NoArgumentCanSplitEndOrJoinAnother) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{R"(C:\Program Files\TORVA\torva-update.exe)", "--port=1-2.3", "--json"},
       R"("C:\Program Files\TORVA\torva-update.exe" --port=1-2.3 --json)"},
      {{"p", ""}, R"("p" "")"},
      {{"p", "a b"}, R"("p" "a b")"},
      {{"p", R"(a"b)"}, R"("p" "a\"b")"},
      {{"p", R"(a\b)"}, R"("p" a\b)"},
      {{"p", R"(a b\)"}, R"("p" "a b\\")"},
      {{"p", R"(a\"b c)"}, R"("p" "a\\\"b c")"},
      {{"p", "--port=USB\\VID_05E3&PID_0610\\5&2B&0&2#USB(3)"},
       R"("p" --port=USB\VID_05E3&PID_0610\5&2B&0&2#USB(3))"},
      {{"p", "a\tb"}, "\"p\" \"a\tb\""},
  };
  for (const auto& [arguments, line] : cases) {
    EXPECT_EQ(WindowsCommandLine(arguments), line);
  }
}

}  // namespace
}  // namespace torva::cli
