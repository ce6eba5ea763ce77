// torva-update --station against torva-device-emu, with units plugged in and out while it
// watches: each arrival updated once, the ports it is locked to alone, and the two stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "console/CliRun.h"
#include "console/JsonEvents.h"

namespace torva::cli::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> SummaryResults(const std::string& output) {
  std::vector<std::string> results;
  for (const auto& [place, summary] : ByPlace(Events(output), "summary")) {
    results.push_back(place + " " + summary.at("result").get<std::string>());
  }
  return results;
}

class StationEndToEnd : public CliEndToEnd {
 protected:
  StationEndToEnd() { emulatorOptions_ = {"--serial", "TLX2-0001"}; }

  // The records of the results file, one JSON object a line.
  std::vector<json> Records() const { return Events(ReadFile(dir_.Path() + "/results.jsonl")); }
  std::string ResultsPath() const { return dir_.Path() + "/results.jsonl"; }
};

// What a window of the ports reads beyond a script's objects: each arrival with its serial
// number, in order; the freed ports; the running count's numbers, which agree with its text.
std::vector<std::string> StationFacts(const std::vector<json>& events) {
  std::vector<std::string> facts;
  for (const json& event : events) {
    if (event.at("event") == "arrival") {
      facts.push_back("arrival " + event.at("place").get<std::string>() + " " +
                      event.at("serial").get<std::string>());
    } else if (event.at("event") == "note" && event.contains("freed")) {
      facts.push_back("freed " + event.at("freed").get<std::string>());
    } else if (event.at("event") == "note" && event.contains("updated")) {
      const auto number = [&](const char* key) { return std::to_string(event.at(key).get<int>()); };
      EXPECT_EQ(event.at("text"), "Updated " + number("updated") + ", up to date " +
                                      number("up_to_date") + ", failed " + number("failed"));
      facts.push_back("counts " + number("updated") + " " + number("up_to_date") + " " +
                      number("failed"));
    }
  }
  return facts;
}

std::vector<std::string> Summed(const std::vector<json>& records) {
  std::vector<std::string> lines;
  for (const json& record : records) {
    lines.push_back(record.at("place").get<std::string>() + " " +
                    record.at("serial").get<std::string>() + " " +
                    record.at("result").get<std::string>() + " " +
                    record.at("s_version_before").get<std::string>() + " " +
                    record.at("s_version_after").get<std::string>());
  }
  return lines;
}

// The unit at 1-1 is updated and stays plugged in while a second arrives at 2-1 and is
// updated: 1-1 is not taken again. Unplugged and plugged in again, it is a new arrival
// (now up to date). The first stop ends the station, which has nothing in flight.
TEST_F(StationEndToEnd, EachArrivalIsUpdatedOnceAndAReplugIsANewArrival) {
  const auto station =
      StartUpdate({"--station", "--json", "--results", ResultsPath(), "--station-name", "bench-3"});
  ASSERT_TRUE(station->WaitForOutput("\"Updated 1, up to date 0, failed 0\"", kRunGuard));
  Control("plug-at 2-1 app serial=TLX2-0002");
  ASSERT_TRUE(station->WaitForOutput("\"Updated 2, up to date 0, failed 0\"", kRunGuard));
  Control(DeviceCommand("unplug"));
  ASSERT_TRUE(station->WaitForOutput("Port 1-1 is free: its unit has left.", kRunGuard));
  Control(DeviceCommand("replug", "app"));
  ASSERT_TRUE(station->WaitForOutput("\"Updated 2, up to date 1, failed 0\"", kRunGuard));
  station->Signal(SIGTERM);
  const ProcessResult run = station->Wait(kRunGuard);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 143) << run.output;
  EXPECT_THAT(SummaryResults(run.output),
              ElementsAre("1-1 updated", "1-1 up-to-date", "2-1 updated"));
  EXPECT_THAT(
      StationFacts(Events(run.output)),
      ElementsAre("counts 0 0 0", "arrival 1-1 TLX2-0001", "counts 1 0 0", "arrival 2-1 TLX2-0002",
                  "counts 2 0 0", "freed 1-1", "arrival 1-1 TLX2-0001", "counts 2 1 0"));
  const auto records = Records();
  EXPECT_THAT(Summed(records), ElementsAre("1-1 TLX2-0001 updated 0x12200 0x12300",
                                           "2-1 TLX2-0002 updated 0x12200 0x12300",
                                           "1-1 TLX2-0001 up-to-date 0x12300 0x12300"));
  for (const json& record : records) EXPECT_EQ(record.at("station"), "bench-3");
}

// A single run keeps its record as a station does; a device without a serial number has
// null there.
TEST_F(CliEndToEnd, ASingleRunKeepsItsRecordToo) {
  const std::string path = dir_.Path() + "/results.jsonl";
  const ProcessResult run = RunUpdate({"--results", path, "--wait", "30"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const auto records = Events(ReadFile(path));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].at("serial").is_null());
  EXPECT_TRUE(records[0].at("place").is_null());
  EXPECT_EQ(records[0].at("result"), "updated");
  EXPECT_EQ(records[0].at("m_version_before"), "0x0114");
  EXPECT_EQ(records[0].at("m_version_after"), "0x0115");
}

class LockedStationEndToEnd : public CliEndToEnd {
 protected:
  LockedStationEndToEnd() { emulatorOptions_ = {"--devices", "3"}; }
};

// Locked to 1-2 and 1-3, the station leaves 1-1 alone; --max 2 ends it once both are done.
// With --log each unit's run keeps a log of its own in the log's folder (beside the program,
// or in the state directory when run by root), named by its place.
TEST_F(LockedStationEndToEnd, PortsLockTheStationAndMaxEndsIt) {
  const std::string program = ProgramCopy();
  const ProcessResult run =
      RunUpdate({"--station", "--json", "--port", "1-2", "--port", "1-3", "--max", "2", "--log"},
                program, {{"XDG_STATE_HOME", dir_.Path() + "/state"}, {"HOME", dir_.Path()}});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_THAT(SummaryResults(run.output), ElementsAre("1-2 updated", "1-3 updated"));
  EXPECT_THAT(Control("transfer 1"), HasSubstr("started 0\n"));
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("update-", 0) != 0) continue;
    logs.push_back(name.substr(0, 11));
    EXPECT_EQ(Lines(ReadFile(entry.path().string())).at(0), "Start:") << name;
    EXPECT_THAT(name, ::testing::MatchesRegex(R"(update-1-[23]-[0-9]{8}T[0-9]{9}Z\.log)"));
  }
  std::sort(logs.begin(), logs.end());
  EXPECT_THAT(logs, ElementsAre("update-1-2-", "update-1-3-"));
}

// The first stop lets the update in flight finish; its device is updated whole.
TEST_F(StationEndToEnd, FirstStopLetsTheUpdateInFlightFinish) {
  const auto station = StartUpdate({"--station"});
  ASSERT_TRUE(station->WaitForOutput("[1-1] Stage 1 of 2", kRunGuard));
  station->Signal(SIGINT);
  const ProcessResult run = station->Wait(kRunGuard);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 130) << run.output;
  EXPECT_THAT(Lines(run.output),
              ::testing::Contains("1-1    updated     Update OK,please plug out your device!"));
  EXPECT_THAT(Control(DeviceCommand("transfer")), HasSubstr("\nintact 1\n"));
}

// A second stop interrupts it, through the run's own shutdown.
TEST_F(StationEndToEnd, SecondStopInterruptsTheUpdateInFlight) {
  Control("reattach-delay 600000");  // the device stays away after the hand-over
  const auto station = StartUpdate({"--station", "--json"});
  ASSERT_TRUE(station->WaitForOutput("\"stage\":\"microcontroller\"", kRunGuard));
  station->Signal(SIGTERM);
  ASSERT_TRUE(station->WaitForOutput("Stop again to interrupt", kRunGuard));
  station->Signal(SIGINT);
  const ProcessResult run = station->Wait(kRunGuard);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 143) << run.output;
  EXPECT_THAT(SummaryResults(run.output), ElementsAre("1-1 interrupted"));
  // Each stop taken is counted on its note, for a window that sends the next only then.
  std::vector<int> stops;
  for (const json& event : Events(run.output)) {
    if (event.contains("stops")) stops.push_back(event.at("stops").get<int>());
  }
  EXPECT_THAT(stops, ElementsAre(1, 2));
}

// The second stop goes on to the run in flight as soon as it comes: against a unit that takes
// 20 ms a report, nothing goes out beyond the report in flight (before, it waited for the
// station's next look at the stops, some 50 ms: two or three reports more).
TEST_F(StationEndToEnd, SecondStopGoesOnToTheRunAtOnce) {
  Control(DeviceCommand("fault", "latency 20"));
  const auto station = StartUpdate({"--station"});
  ASSERT_TRUE(station->WaitForOutput("[1-1] Stage 1 of 2", kRunGuard));
  station->Signal(SIGTERM);
  ASSERT_TRUE(station->WaitForOutput("Stop again to interrupt", kRunGuard));
  ProcessResult run;
  EXPECT_LE(ReportsAfterSignal(*station, SIGINT, run), 1u);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 143) << run.output;
}

}  // namespace
}  // namespace torva::cli::testing
