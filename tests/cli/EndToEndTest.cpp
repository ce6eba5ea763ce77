// torva-update against torva-device-emu, each a process of its own, as a script would run
// them: the emulator on a socket in a temporary directory, set up through its CONTROL
// commands, and the console front end pointed at it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/ChildProcess.h"
#include "cli/EmulatorControl.h"

namespace torva::cli::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kUpdateProgram[] = TORVA_UPDATE_PROGRAM;
constexpr char kEmulatorProgram[] = TORVA_EMULATOR_PROGRAM;
constexpr char kEmulatorVariable[] = "TORVA_HID_EMULATOR";
constexpr char kSanitizerExit[] = "exitcode=86";
// The emulator's first device, plugged in at its start.
constexpr char kDevice[] = "1";

// Hang guards only: a whole update takes seconds, far longer under the sanitizers.
constexpr std::chrono::seconds kStartGuard{60};
constexpr std::chrono::seconds kRunGuard{400};
constexpr std::chrono::milliseconds kStatePoll{20};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The highest position a plain-line progress report reached, or -1 without one.
int HighestProgress(const std::vector<std::string>& lines) {
  int highest = -1;
  for (const auto& line : lines) {
    if (line.rfind("Progress: ", 0) == 0) highest = std::max(highest, std::stoi(line.substr(10)));
  }
  return highest;
}

class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_.Path() + "/emulator.sock";
    emulatorLog_ = dir_.Path() + "/emulator.log";
    emulator_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kEmulatorProgram, "--socket", socket_},
        std::map<std::string, std::optional<std::string>>{}, emulatorLog_);
    ASSERT_TRUE(WaitForEmulator(socket_, kStartGuard)) << ReadFile(emulatorLog_);
  }

  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << "emulator: " << ReadFile(emulatorLog_);
  }

  std::string Control(const std::string& command) {
    const auto answer = SendControl(socket_, command);
    EXPECT_TRUE(answer && answer->status == 0)
        << command << ": " << (answer ? answer->text : "no answer");
    return answer ? answer->text : std::string();
  }

  using Environment = std::map<std::string, std::optional<std::string>>;

  // torva-update's environment. Sanitizers end a process with status 1 by default, which
  // would pass for the failures these tests expect, so they are given a status of their own.
  static Environment UpdateEnvironment(const std::optional<std::string>& emulatorVariable) {
    Environment environment{{kEmulatorVariable, emulatorVariable}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* current = std::getenv(name);
      environment[name] = (current != nullptr ? std::string(current) + ":" : "") + kSanitizerExit;
    }
    return environment;
  }

  // Starts torva-update with `arguments`, pointed at the emulator by --emulator; the
  // environment variable is cleared so that the option alone has to do it.
  std::unique_ptr<ChildProcess> StartUpdate(std::vector<std::string> arguments,
                                            const std::string& program = kUpdateProgram) {
    arguments.insert(arguments.begin(), {program, "--emulator", socket_});
    return std::make_unique<ChildProcess>(arguments, UpdateEnvironment(std::nullopt));
  }

  ProcessResult RunUpdate(const std::vector<std::string>& arguments,
                          const std::string& program = kUpdateProgram) {
    return StartUpdate(arguments, program)->Wait(kRunGuard);
  }

  // A copy of torva-update in a directory of its own, for the log that lies beside it.
  std::string ProgramCopy() {
    const std::filesystem::path copy = dir_.Path() + "/bin/torva-update";
    std::filesystem::create_directories(copy.parent_path());
    std::error_code linkError;
    std::filesystem::create_hard_link(kUpdateProgram, copy, linkError);
    if (linkError) std::filesystem::copy_file(kUpdateProgram, copy);
    return copy.string();
  }

  // Waits until the device is attached in OTA mode, i.e. stage one has handed it over.
  bool WaitForOtaMode() {
    const auto giveUp = std::chrono::steady_clock::now() + kRunGuard;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (Control(std::string("state ") + kDevice).find(" ota attached ") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(kStatePoll);
    }
    return false;
  }

  TempDir dir_;
  std::string socket_;
  std::string emulatorLog_;
  std::unique_ptr<ChildProcess> emulator_;
};

TEST_F(CliEndToEnd, WholeUpdateEndsWithSuccessAndTheDeviceHoldsThePackage) {
  const std::string program = ProgramCopy();
  const ProcessResult result = RunUpdate({}, program);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(lines, Contains("File version: M:V1.15  S:V1.23"));
  EXPECT_THAT(lines, Contains("Device: TORVA-LX2 Updater"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.14  S:V1.22"));
  // Stage one ends at 64 with the new microcontroller version, stage two fills the rest.
  EXPECT_THAT(lines, Contains("Progress: 64/164"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.22"));
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.23"));
  EXPECT_EQ(HighestProgress(lines), 164);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update OK,please plug out your device!");

  const std::string transfer = Control(std::string("transfer ") + kDevice);
  EXPECT_THAT(transfer, AllOf(HasSubstr("finished 1\n"), HasSubstr("intact 1\n"))) << transfer;
  EXPECT_EQ(Control(std::string("violations ") + kDevice), "none\n");
  // Logging stays off unless asked for.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/bin/update.log"));
}

TEST_F(CliEndToEnd, UpToDateDevicePluggedInLaterEndsWithStatusTwo) {
  Control(std::string("unplug ") + kDevice);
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
  Control(std::string("unplug ") + kDevice);
  const ProcessResult result = RunUpdate({"--wait", "0.3"});
  EXPECT_EQ(result.exitStatus, 3) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("No device found."));
}

TEST_F(CliEndToEnd, UnrecognisedDeviceEndsAsAFailureAtTheEndOfTheWait) {
  Control(std::string("fault ") + kDevice + " flash-id 0x1234");
  const ProcessResult result = RunUpdate({"--wait", "2"});
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains("Device version: Unknown Device !"));
  EXPECT_THAT(lines, Contains("The device found can't be updated now."));
}

TEST_F(CliEndToEnd, UnplugDuringStageOneFailsWithThatStepsMessage) {
  // Calls 1-2 identify the device, 3-4 read its version, 5-14 erase and fill page 16, and
  // each page from 0 on takes 14; call 89 is the third data frame of page 5.
  Control(std::string("fault ") + kDevice + " unplug-at 89");
  const ProcessResult result = RunUpdate({});
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(HighestProgress(lines), 5);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error: Device Rom Update error!");
}

TEST_F(CliEndToEnd, UnplugDuringStageTwoFailsTheUpdate) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(WaitForOtaMode());
  // Counted from now: past identification, well inside the serving of the package.
  Control(std::string("fault ") + kDevice + " unplug-at 400");
  const ProcessResult result = update->Wait(kRunGuard);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains("Progress: 64/164"));
  EXPECT_LT(HighestProgress(lines), 164);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update failed,please plug out and try again!");
  EXPECT_THAT(Control(std::string("transfer ") + kDevice), HasSubstr("finished 0\n"));
}

TEST_F(CliEndToEnd, InterruptEndsTheRunThroughTheShutdown) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(update->WaitForOutput("Progress: ", kRunGuard));
  update->Signal(SIGINT);
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Interrupted."));
}

std::vector<std::string> StageOneRecords() {
  std::vector<std::string> records = {"Start:", "get_inputreport", "start update 123",
                                      "erase config  page"};
  for (int page = 0; page < 64; ++page) {
    if (page == 16) continue;
    for (const char* record :
         {"erase cmd, page:", "write data cmd, page:", "write falsh cmd, page:"}) {
      records.push_back(record + std::to_string(page));
    }
  }
  records.push_back("write config  page");
  return records;
}

TEST_F(CliEndToEnd, LogBesideTheProgramHoldsTheWholeUpdate) {
  const std::string program = ProgramCopy();
  const ProcessResult result = RunUpdate({"--log"}, program);
  EXPECT_EQ(result.exitStatus, 0) << result.output;

  const auto records = Lines(ReadFile(dir_.Path() + "/bin/update.log"));
  const auto stageOne = StageOneRecords();
  ASSERT_GT(records.size(), stageOne.size() + 3);
  // The device was there from the start, so stage one is logged from its first record.
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + stageOne.size()), stageOne);
  const auto afterReattach = records.begin() + stageOne.size();
  EXPECT_EQ(std::vector<std::string>(afterReattach, afterReattach + 3),
            (std::vector<std::string>{"get_inputreport", "1", "start update 2831"}));
  EXPECT_THAT(afterReattach[3],
              AllOf(HasSubstr(" send: ========e2========"), Not(StartsWith(" "))));
  // Every piece served is logged as its four records, one piece for each the device took.
  int pieces = 0;
  for (auto record = afterReattach; record != records.end(); ++record) {
    if (record->rfind("seq: ", 0) != 0) continue;
    ++pieces;
    ASSERT_LT(record + 3, records.end());
    EXPECT_THAT(record[1], StartsWith("offset: "));
    EXPECT_THAT(record[2], StartsWith("crc: "));
    EXPECT_THAT(record[3], StartsWith("len: "));
  }
  EXPECT_THAT(Control(std::string("counters ") + kDevice),
              HasSubstr("\npieces-accepted " + std::to_string(pieces) + "\n"));
  EXPECT_THAT(records, Contains("offset: 0"));
  EXPECT_EQ(records.back(), "ok!");
}

}  // namespace
}  // namespace torva::cli::testing
