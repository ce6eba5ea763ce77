// torva-update against torva-device-emu, read as a person or a plain log reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "console/CliRun.h"
#include "console/EmulatorControl.h"

namespace torva::cli::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The highest position a plain-line progress report reached, or -1 without one.
int HighestProgress(const std::vector<std::string>& lines) {
  int highest = -1;
  for (const auto& line : lines) {
    if (line.rfind("Progress: ", 0) == 0) highest = std::max(highest, std::stoi(line.substr(10)));
  }
  return highest;
}

long ProgressLineCount(const std::vector<std::string>& lines) {
  return std::count_if(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.rfind("Progress: ", 0) == 0; });
}

TEST_F(CliEndToEnd, WholeUpdateEndsWithSuccessAndTheDeviceHoldsThePackage) {
  const std::string program = ProgramCopy();
  const ProcessResult result = RunUpdate({}, program);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(lines, Contains("File version: M:V1.15  S:V1.23"));
  EXPECT_THAT(lines, Contains("Device: TORVA-LX2 Updater"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.14  S:V1.22"));
  // Stage one ends at 64 with the new microcontroller version, stage two fills the rest.
  EXPECT_THAT(lines, Contains("Stage 1 of 2: programming the microcontroller"));
  EXPECT_THAT(lines, Contains("Progress: 64/164  Microcontroller: page 64 of 64"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.22"));
  EXPECT_THAT(lines, Contains("Stage 2 of 2: serving the SoC package"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.23"));
  EXPECT_EQ(HighestProgress(lines), 164);
  // Without a terminal, a line for each tenth of each stage, not one for each of the 164 steps.
  EXPECT_EQ(ProgressLineCount(lines), 20) << result.output;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update OK,please plug out your device!");

  const std::string transfer = Control(DeviceCommand("transfer"));
  EXPECT_THAT(transfer, AllOf(HasSubstr("finished 1\n"), HasSubstr("intact 1\n"))) << transfer;
  EXPECT_EQ(Control(DeviceCommand("violations")), "none\n");
  // Logging stays off unless asked for.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/bin/update.log"));
}

TEST_F(CliEndToEnd, UpToDateDevicePluggedInLaterEndsWithStatusTwo) {
  Control(DeviceCommand("unplug"));
  // Found through the environment variable this time, the way the dialog finds it.
  ChildProcess update({kUpdateProgram}, UpdateEnvironment(socket_));
  ASSERT_TRUE(update.WaitForOutput("File version: ", kStartGuard));
  Control("plug app 0x0115 0x12300");
  const ProcessResult result = update.Wait(kRunGuard);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 2) << result.output;
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.23"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Error: Device version is equal or higher than File version Can't be Updated!");
  EXPECT_EQ(HighestProgress(lines), -1);
}

TEST_F(CliEndToEnd, NoDeviceWithinTheWaitEndsWithStatusThree) {
  Control(DeviceCommand("unplug"));
  const ProcessResult result = RunUpdate({"--wait", "0.3"});
  EXPECT_EQ(result.exitStatus, 3) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("No device found."));
}

// With --verbose, why the device was not identified follows the note.
TEST_F(CliEndToEnd, UnrecognisedDeviceEndsAsAFailureAtTheEndOfTheWait) {
  Control(DeviceCommand("fault", "flash-id 0x1234"));
  const ProcessResult result = RunUpdate({"--wait", "2", "--verbose"});
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains("Device version: Unknown Device !"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "The device found can't be updated now.");
  EXPECT_EQ(lines.back(), "Cause: the device answered flash id 0x1234, not 0x011f");
}

TEST_F(CliEndToEnd, UnplugDuringStageOneFailsWithThatStepsMessage) {
  // Calls 1-2 identify the device, 3-4 read its version, 5-14 erase and fill page 16, and
  // each page from 0 on takes 14; call 89 is the third data frame of page 5.
  Control(DeviceCommand("fault", "unplug-at 89"));
  const ProcessResult result = RunUpdate({});
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  // Five pages of 64 are done: less than the tenth that would print a progress line.
  EXPECT_EQ(HighestProgress(lines), -1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error: Device Rom Update error!");
}

// --verbose adds why, after the message (without it the message is the last line, as the
// other endings show).
TEST_F(CliEndToEnd, VerboseTellsTheCauseAfterTheMessage) {
  Control(DeviceCommand("fault", "checksum-page 3"));
  const auto verbose = Lines(RunUpdate({"--verbose"}).output);
  ASSERT_GE(verbose.size(), 2u);
  EXPECT_EQ(verbose[verbose.size() - 2], "Error: Checksum error!");
  EXPECT_THAT(verbose.back(), StartsWith("Cause: page 3: the device answered checksum 0x"));
}

// A microcontroller that has not committed its new version is not handed over: the run fails
// where it used to end "Update OK" with the old version shown, and says why on the console
// and in the log.
TEST_F(CliEndToEnd, OldVersionAfterProgrammingFailsWithoutTheHandOver) {
  Control(DeviceCommand("fault", "keep-version 1"));
  const ProcessResult result = RunUpdate({"--verbose", "--log"}, ProgramCopy(),
                                         {{"XDG_STATE_HOME", dir_.Path() + "/state"}});
  const auto lines = Lines(result.output);
  constexpr char kCause[] =
      "after programming the device reports M version 0x0114, the image's is 0x0115";
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains("Device version: M:V1.14  S:V1.22"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Error: Firmware version error!");
  EXPECT_EQ(lines.back(), std::string("Cause: ") + kCause);
  // The first line names the log.
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front().rfind("Log: ", 0), 0u) << result.output;
  const auto log = Lines(ReadFile(lines.front().substr(5)));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), std::string("cause: ") + kCause);
  EXPECT_THAT(Control(DeviceCommand("state")), HasSubstr(" app attached "));
}

// A run killed after its command went out leaves that command's answer on the device's
// interrupt IN pipe (here the emulator leaves it as a killed updater would: a blank page's
// checksum, which read as the M version is 0x7BBD). The next run throws it away before its
// first command and programs the unit. Read one late, it skipped the programming and ended
// "Update OK" with the old microcontroller in place.
TEST_F(CliEndToEnd, AnAnswerACutRunLeftQueuedIsThrownAwayAndTheUnitProgrammed) {
  EXPECT_EQ(Control(DeviceCommand("stale-answer", "checksum 16")), "");
  const ProcessResult result = RunUpdate({});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Progress: 64/164  Microcontroller: page 64 of 64"));
  const std::string state = Control(DeviceCommand("state"));
  EXPECT_THAT(state, AllOf(HasSubstr("m-version 0x0115\n"), HasSubstr("s-version 0x12300\n")))
      << state;
}

TEST_F(CliEndToEnd, UnplugDuringStageTwoFailsTheUpdate) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(WaitForOtaMode());
  // Counted from now: past identification, well inside the serving of the package.
  Control(DeviceCommand("fault", "unplug-at 400"));
  const ProcessResult result = update->Wait(kRunGuard);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains(StartsWith("Progress: 64/164")));
  EXPECT_LT(HighestProgress(lines), 164);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update failed,please plug out and try again!");
  EXPECT_THAT(Control(DeviceCommand("transfer")), HasSubstr("finished 0\n"));
}

std::uint64_t OutputReports(const std::string& counters) {
  return CounterOf(counters, "output-reports");
}

// Each report takes 20 bus frames, far longer than the test takes from reading the count to
// sending the signal: a report the count leaves out is the one in flight.
TEST_F(CliEndToEnd, AfterSigtermNothingGoesOutBeyondTheReportInFlight) {
  Control(DeviceCommand("fault", "latency 20"));
  const auto update = StartUpdate({});
  ASSERT_TRUE(update->WaitForOutput("Stage 1 of 2", kRunGuard));
  const std::uint64_t atSignal = OutputReports(Control(DeviceCommand("counters")));
  update->Signal(SIGTERM);
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 143) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Interrupted."));
  EXPECT_LE(OutputReports(Control(DeviceCommand("counters"))), atSignal + 1);
  EXPECT_THAT(Control(DeviceCommand("state")), HasSubstr(" app attached "));
}

// A device found in OTA mode that refuses every version offer holds identification for some
// ten seconds. SIGTERM in the middle of the offers ends the run as interrupted, and no offer
// goes out after the one in flight; the identification cut short gives no verdict on the
// device, neither on the console nor in the log (no "0" record of a failed check, no cause).
class RefusingOtaDeviceEndToEnd : public CliEndToEnd {
 protected:
  RefusingOtaDeviceEndToEnd() { emulatorOptions_ = {"--mode", "ota", "--fault", "never-accept=1"}; }

  std::uint64_t Offers() { return CounterOf(Control(DeviceCommand("counters")), "offers"); }
};

TEST_F(RefusingOtaDeviceEndToEnd, SigtermDuringTheOffersEndsIdentificationAtOnce) {
  const auto update =
      StartUpdate({"--log"}, ProgramCopy(), {{"XDG_STATE_HOME", dir_.Path() + "/state"}});
  const auto guard = std::chrono::steady_clock::now() + kStartGuard;
  while (Offers() < 20 && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::uint64_t atSignal = Offers();
  ASSERT_GE(atSignal, 20u);
  update->Signal(SIGTERM);
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 143) << result.output;
  const auto lines = Lines(result.output);
  EXPECT_THAT(lines, Contains("Interrupted."));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Check Device Fail"))));
  EXPECT_LE(Offers(), atSignal + 1);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front().rfind("Log: ", 0), 0u) << result.output;
  const std::string log = lines.front().substr(5);
  // No record at all leaves no log.
  if (std::filesystem::exists(log)) {
    EXPECT_THAT(Lines(ReadFile(log)), IsEmpty());
  }
}

TEST_F(CliEndToEnd, InterruptEndsTheRunThroughTheShutdown) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(update->WaitForOutput("Progress: ", kRunGuard));
  update->Signal(SIGINT);
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 130) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Interrupted."));
}

// A device whose control transfers take 1 ms each, as a real full-speed device's take one to a
// few, and that comes back from the hand-over accepting only its 650th version offer: it is
// identified and served. Identification at that pace takes some 9.5 s; stage two would take
// its ~34,000 transfers' time as well, so the device answers at once again once it has begun.
class SlowControlEndToEnd : public CliEndToEnd {
 protected:
  SlowControlEndToEnd() {
    emulatorOptions_ = {"--control-time", "1", "--offers-before-accept", "649"};
  }
};

TEST_F(SlowControlEndToEnd, DeviceThatTakesItsTimeIsIdentifiedAfterTheHandOverAndServed) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(update->WaitForOutput("Stage 2 of 2", kRunGuard));
  Control(DeviceCommand("control-time", "0"));
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(Control(DeviceCommand("counters")),
              AllOf(HasSubstr("\noffers 650\n"), HasSubstr("\noffers-accepted 1\n")));
  EXPECT_THAT(Control(DeviceCommand("transfer")), HasSubstr("intact 1\n"));
}

}  // namespace
}  // namespace torva::cli::testing
