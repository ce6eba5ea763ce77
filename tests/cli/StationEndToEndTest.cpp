// torva-update --station against torva-device-emu, with units plugged in and out while it
// watches: each arrival updated once, the ports it is locked to alone, and the two stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "cli/CliRun.h"
#include "cli/JsonEvents.h"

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

class StationEndToEnd : public CliEndToEnd {};

// The unit at 1-1 is updated and stays plugged in while a second arrives at 2-1 and is
// updated: 1-1 is not taken again. Unplugged and plugged in again, it is a new arrival
// (now up to date). The first stop ends the station, which has nothing in flight.
TEST_F(StationEndToEnd, EachArrivalIsUpdatedOnceAndAReplugIsANewArrival) {
  const auto station = StartUpdate({"--station", "--json"});
  ASSERT_TRUE(station->WaitForOutput("\"Updated 1, up to date 0, failed 0\"", kRunGuard));
  Control("plug-at 2-1 app");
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
}

class LockedStationEndToEnd : public CliEndToEnd {
 protected:
  LockedStationEndToEnd() { emulatorOptions_ = {"--devices", "3"}; }
};

// Locked to 1-2 and 1-3, the station leaves 1-1 alone; --max 2 ends it once both are done.
TEST_F(LockedStationEndToEnd, PortsLockTheStationAndMaxEndsIt) {
  const ProcessResult run =
      RunUpdate({"--station", "--json", "--port", "1-2", "--port", "1-3", "--max", "2"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_THAT(SummaryResults(run.output), ElementsAre("1-2 updated", "1-3 updated"));
  EXPECT_THAT(Control("transfer 1"), HasSubstr("started 0\n"));
}

// The first stop lets the update in flight finish; its device is updated whole.
TEST_F(StationEndToEnd, FirstStopLetsTheUpdateInFlightFinish) {
  const auto station = StartUpdate({"--station"});
  ASSERT_TRUE(station->WaitForOutput("[1-1] Stage 1 of 2", kRunGuard));
  station->Signal(SIGINT);
  const ProcessResult run = station->Wait(kRunGuard);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 130) << run.output;
  EXPECT_THAT(Lines(run.output), ::testing::Contains("1-1    updated     Update OK,please plug out your device!"));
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
}

}  // namespace
}  // namespace torva::cli::testing
