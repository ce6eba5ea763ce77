// Every console run ends, whatever the device does after Update was pressed: a table of the
// emulator's scenarios, each with the outcome it must end in and the time it may take. A
// device that comes back in application mode, another unit plugged in while the device
// re-attaches, a removal notice that never comes: the engine may wait on, as the dialog does
// for a person at it, but a run must not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "console/CliRun.h"

namespace torva::cli::testing {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr char kUpdateOk[] = "Update: Update OK,please plug out your device!";
constexpr char kBackInApplicationMode[] =
    "The device came back in application mode after the hand-over.";
constexpr char kOtherDevice[] =
    "Another device in application mode came while the device handed over was re-attaching.";
constexpr char kServingOta[] =
    "The device is in OTA mode with nothing pending; serving it the SoC package, as --force asks.";
constexpr char kNotReady[] = "The device found can't be updated now.";
constexpr char kSocAlone[] =
    "Only the SoC was updated: in OTA mode the microcontroller cannot be checked. Plug the "
    "device in again and run once more to check it.";

// Long enough for the emulator to stay away while the test acts: the device comes back only
// when the scenario plugs it.
constexpr char kReattachForLong[] = "reattach-delay 600000";

struct Scenario {
  const char* name;
  // CONTROL commands before the run starts.
  std::vector<std::string> before;
  // CONTROL commands once the device has left the bus after the hand-over (none: the run is
  // left alone).
  std::vector<std::string> duringReattach;
  std::vector<std::string> arguments;
  int status;
  // The run's last line, and a line it must hold before it ("" for none).
  const char* lastLine;
  const char* alsoShown;
  // The time the run may take from the start (or, with duringReattach, from those commands)
  // to its end: what the console promises for that case, a device found and identified
  // being a matter of seconds, a whole update of some more.
  seconds bound;
};

class RunEndsTest : public CliEndToEnd, public ::testing::WithParamInterface<Scenario> {};

TEST_P(RunEndsTest, EndsWithinItsBound) {
  const Scenario& scenario = GetParam();
  for (const auto& command : scenario.before) Control(command);
  auto update = StartUpdate(scenario.arguments);
  auto from = Steady::now();
  if (!scenario.duringReattach.empty()) {
    ASSERT_TRUE(WaitForState(" detached "));  // it has taken the hand-over and left
    for (const auto& command : scenario.duringReattach) Control(command);
    from = Steady::now();
  }
  const ProcessResult result = update->Wait(kRunGuard);
  const auto took = Steady::now() - from;

  ASSERT_FALSE(result.hung) << result.output;
  EXPECT_LE(took, scenario.bound) << result.output;
  EXPECT_EQ(result.exitStatus, scenario.status) << result.output;
  const auto lines = Lines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), scenario.lastLine) << result.output;
  if (*scenario.alsoShown != '\0') {
    EXPECT_THAT(lines, ::testing::Contains(scenario.alsoShown)) << result.output;
  }
}

const Scenario kScenarios[] = {
    {"BackInApplicationModeAfterTheHandOver",
     {kReattachForLong},
     {"replug 1 app"},
     {},
     1,
     kBackInApplicationMode,
     "",
     seconds{15}},
    // The same under --port, where the engine sees that place alone.
    {"BackInApplicationModeAtItsPort",
     {kReattachForLong},
     {"replug 1 app"},
     {"--port", "1-1"},
     1,
     kBackInApplicationMode,
     "",
     seconds{15}},
    // Under --all each device's run says it, and the tray's summary with it.
    {"BackInApplicationModeUnderAll",
     {kReattachForLong},
     {"replug 1 app"},
     {"--all"},
     1,
     "1-1    failed      The device came back in application mode after the hand-over.",
     "",
     seconds{20}},
    {"AnotherUnitPluggedInWhileTheDeviceReattaches",
     {kReattachForLong},
     {"plug app"},
     {},
     1,
     kOtherDevice,
     "",
     seconds{15}},
    // The hand-over's removal never heard: the device is found gone at the next poll and
    // followed into OTA mode as if the notice had come.
    {"RemovalNoticeLostAtTheHandOver",
     {"removal-notice 1 lost"},
     {},
     {},
     0,
     kUpdateOk,
     "",
     seconds{120}},
    // A unit left in OTA mode with nothing pending: served with --force, left alone without.
    // Served, its microcontroller is still unknown (a cut in stage one may have left it
    // unprogrammed), and the run's last word says so.
    {"OtaModeWithNothingPendingForced",
     {"unplug 1", "replug 1 ota"},
     {},
     {"--force"},
     0,
     kSocAlone,
     kServingOta,
     seconds{120}},
    {"OtaModeWithNothingPendingPlain",
     {"unplug 1", "replug 1 ota"},
     {},
     {"--wait", "2"},
     1,
     kNotReady,
     "Device: Please plug out your device!",
     seconds{20}},
};

// A failing case and CTest's list name the scenario, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

struct ScenarioName {
  std::string operator()(const ::testing::TestParamInfo<Scenario>& scenario) const {
    return scenario.param.name;
  }
};

INSTANTIATE_TEST_SUITE_P(Scenarios, RunEndsTest, ::testing::ValuesIn(kScenarios), ScenarioName());

}  // namespace
}  // namespace torva::cli::testing
