// torva-update --all and --port against torva-device-emu with several devices on its bus, as
// a production line runs them: every device updated at once, each by its own process that
// only ever opens its own device, and a summary that names the one that failed and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "console/CliRun.h"
#include "console/JsonEvents.h"

namespace torva::cli::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kUpdateOk[] = "Update OK,please plug out your device!";
constexpr char kChecksumError[] = "Checksum error!";

class TrayEndToEnd : public CliEndToEnd {
 protected:
  TrayEndToEnd() { emulatorOptions_ = {"--devices", "4"}; }
};

// Device 3 answers a wrong checksum for page 5: the other three are updated beside it, each
// whole package received intact by the device's own checks, and the run says which failed.
TEST_F(TrayEndToEnd, AllUpdatesTheGoodDevicesAndNamesTheFaultyOneWithItsMessage) {
  Control("fault 3 checksum-page 5");
  const ProcessResult run = RunUpdate({"--all", "--json"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  const std::vector<json> events = Events(run.output);
  ASSERT_FALSE(events.empty());
  for (const json& event : events) EXPECT_TRUE(event.contains("place")) << event.dump();

  const auto summaries = ByPlace(events, "summary");
  ASSERT_EQ(summaries.size(), 4u) << run.output;
  for (const char* place : {"1-1", "1-2", "1-4"}) {
    EXPECT_EQ(summaries.find(place)->second.at("result"), "updated") << place;
    EXPECT_EQ(summaries.find(place)->second.at("text"), kUpdateOk) << place;
  }
  EXPECT_EQ(summaries.find("1-3")->second.at("result"), "failed");
  EXPECT_EQ(summaries.find("1-3")->second.at("text"), kChecksumError);
  const auto messages = ByPlace(events, "message");
  EXPECT_EQ(messages.count("1-3"), 1u);
  EXPECT_EQ(messages.find("1-3")->second.at("text"), kChecksumError);
  // Each device's last event is its outcome, the run's own outcome the very last.
  const auto outcomes = ByPlace(events, "outcome");
  EXPECT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes.find("1-3")->second.at("status"), 1);
  // The run's own cause comes through to its device's outcome.
  EXPECT_THAT(outcomes.find("1-3")->second.value("cause", ""), HasSubstr("page 5"));
  EXPECT_EQ(events.back().at("event"), "outcome");
  EXPECT_TRUE(events.back().at("place").is_null());
  EXPECT_EQ(events.back().at("status"), 1);

  for (const char* device : {"1", "2", "4"}) {
    EXPECT_THAT(Control(std::string("transfer ") + device), HasSubstr("\nintact 1\n")) << device;
    EXPECT_THAT(Control(std::string("violations ") + device), "none\n") << device;
  }
  EXPECT_THAT(Control("transfer 3"), HasSubstr("started 0\n"));
}

// Interrupted in the middle, every device's run ends through its own shutdown and says so.
TEST_F(TrayEndToEnd, AnInterruptEndsEveryRunAndTheSummarySaysSo) {
  Control("reattach-delay 600000");  // the devices stay away after the hand-over
  const auto tray = StartUpdate({"--all"});
  for (const char* place : {"[1-1]", "[1-2]", "[1-3]", "[1-4]"}) {
    ASSERT_TRUE(tray->WaitForOutput(std::string(place) + " Stage 1 of 2", kRunGuard)) << place;
  }
  tray->Signal(SIGTERM);
  const ProcessResult run = tray->Wait(kRunGuard);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 143);
  const auto lines = Lines(run.output);
  const auto summary =
      std::find(lines.begin(), lines.end(), "0 of 4 devices updated or up to date.");
  ASSERT_NE(summary, lines.end()) << run.output;
  EXPECT_THAT(std::vector<std::string>(summary + 1, lines.end()),
              ElementsAre("PLACE  RESULT      MESSAGE", "1-1    interrupted Interrupted.",
                          "1-2    interrupted Interrupted.", "1-3    interrupted Interrupted.",
                          "1-4    interrupted Interrupted."));
}

// The stop goes on to the device's run as soon as it comes: against a device that takes 20 ms
// a report (far longer than the test takes from reading the count to sending the signal),
// nothing goes out beyond the report in flight. Before, the stop waited for --all's next look,
// up to 100 ms and some 50 in practice: two or three reports more.
TEST_F(CliEndToEnd, AllPassesAStopOnToItsRunsAtOnce) {
  Control(DeviceCommand("fault", "latency 20"));
  const auto tray = StartUpdate({"--all"});
  ASSERT_TRUE(tray->WaitForOutput("[1-1] Stage 1 of 2", kRunGuard));
  ProcessResult run;
  EXPECT_LE(ReportsAfterSignal(*tray, SIGTERM, run), 1u);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitStatus, 143) << run.output;
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
    std::istringstream after(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    if (after >> state >> ppid && ppid == parent) {
      children.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return children;
}

// True once `pid` has ended (gone, or a zombie waiting for whoever took it over).
bool Ends(pid_t pid, std::chrono::seconds hangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < giveUp) {
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Killed outright, the parent leaves no run going on without it. Left alone, a run whose
// device stays away gives up on its own only after about a minute; told to stop, it ends
// within its shutdown's few seconds, so the wait for the runs' end stays below the minute.
TEST_F(TrayEndToEnd, TheRunsEndWhenTheirParentIsKilled) {
  constexpr std::chrono::seconds kShutdownGuard{30};
  Control("reattach-delay 600000");  // the devices stay away after the hand-over
  const auto tray = StartUpdate({"--all"});
  for (const char* place : {"[1-1]", "[1-2]", "[1-3]", "[1-4]"}) {
    ASSERT_TRUE(tray->WaitForOutput(std::string(place) + " Stage 1 of 2", kRunGuard)) << place;
  }
  const std::vector<pid_t> runs = ChildrenOf(tray->Pid());
  ASSERT_EQ(runs.size(), 4u);
  tray->Signal(SIGKILL);
  tray->Wait(kRunGuard);
  for (const pid_t run : runs) EXPECT_TRUE(Ends(run, kShutdownGuard)) << run;
}

class PlaceEndToEnd : public CliEndToEnd {
 protected:
  PlaceEndToEnd() {
    emulatorOptions_ = {"--devices", "2",        "--m-version", "0x0115",   "--s-version",
                        "0x12300",   "--serial", "TLX2-0001",   "--serial", "none"};
  }
};

// Two devices in application mode at 1-1 and 1-2: the run for each place identifies its own
// device and never opens the other, though a search without a place takes 1-1 first.
TEST_F(PlaceEndToEnd, EachProcessOnlyEverOpensItsOwnDevice) {
  const ProcessResult list = RunUpdate({"--list"});
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_THAT(Lines(list.output), ElementsAre("PLACE  MODE         PRODUCT  SERIAL",
                                              "1-1    application  0x0001   TLX2-0001",
                                              "1-2    application  0x0001   -"));
  for (const auto& [place, own, other] :
       {std::tuple{"1-1", "1", "2"}, std::tuple{"1-2", "2", "1"}}) {
    SCOPED_TRACE(place);
    Control(std::string("reset ") + own);
    Control(std::string("reset ") + other);
    const ProcessResult run = RunUpdate({"--port", place, "--json", "--wait", "30"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    for (const json& event : Events(run.output)) EXPECT_EQ(event.at("place"), place);
    EXPECT_THAT(Control(std::string("counters ") + own), ::testing::Not(HasSubstr("opens 0\n")));
    EXPECT_THAT(Control(std::string("counters ") + other),
                ::testing::AllOf(HasSubstr("opens 0\n"), HasSubstr("send-calls 0\n"),
                                 HasSubstr("read-calls 0\n")));
  }
}

TEST_F(PlaceEndToEnd, AllWithoutAnyDeviceEndsWithStatusThreeAtTheEndOfTheWait) {
  Control("unplug 1");
  Control("unplug 2");
  const ProcessResult run = RunUpdate({"--all", "--json", "--wait", "0.3"});
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  const std::vector<json> events = Events(run.output);
  ASSERT_EQ(events.size(), 3u) << run.output;
  EXPECT_EQ(events[1].at("text"), "No device found.");
  EXPECT_EQ(events[2].at("result"), "no-device");
  for (const json& event : events) EXPECT_TRUE(event.at("place").is_null());
}

}  // namespace
}  // namespace torva::cli::testing
