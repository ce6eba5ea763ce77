// torva-update.exe run under Wine against the build machine's torva-device-emu over TCP, as
// a Windows user would run it against a real device: a whole update, a device that is up to
// date, no device, a device pulled out in the middle of stage two, and Ctrl+C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "console/ChildProcess.h"
#include "console/EmulatorControl.h"

namespace torva::wine::testing {
namespace {

using cli::testing::ChildProcess;
using cli::testing::ProcessResult;
using cli::testing::ReadFile;
using cli::testing::SendControl;
using cli::testing::TempDir;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kListeningPrefix[] = "listening on ";
constexpr char kDevice[] = "1";

// Hang guards only; a whole update under Wine takes some ten seconds.
constexpr std::chrono::seconds kStartGuard{60};
constexpr std::chrono::seconds kRunGuard{300};
constexpr std::chrono::milliseconds kPoll{20};

// Where the Windows build put its programs; set by the test's registration.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Lines without their CR: the Windows console writes CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class WineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Setting("TORVA_WINE_RUN").empty()) << "run through ctest in the Windows build";
    emulatorLog_ = dir_.Path() + "/emulator.log";
    emulator_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Setting("TORVA_EMULATOR_PROGRAM"), "--tcp", "0"},
        std::map<std::string, std::optional<std::string>>{}, emulatorLog_);
    address_ = WaitForAddress();
    ASSERT_FALSE(address_.empty()) << ReadFile(emulatorLog_);
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "emulator: " << ReadFile(emulatorLog_);
  }

  // Port 0: the emulator takes a free port and names it on its first line.
  std::string WaitForAddress() const {
    const auto giveUp = std::chrono::steady_clock::now() + kStartGuard;
    while (std::chrono::steady_clock::now() < giveUp) {
      const std::string text = ReadFile(emulatorLog_);
      const auto at = text.find(kListeningPrefix);
      const auto end = text.find('\n', at);
      if (at != std::string::npos && end != std::string::npos) {
        return text.substr(at + sizeof kListeningPrefix - 1,
                           end - at - sizeof kListeningPrefix + 1);
      }
      std::this_thread::sleep_for(kPoll);
    }
    return {};
  }

  std::string Control(const std::string& command) {
    const auto answer = SendControl(address_, command);
    EXPECT_TRUE(answer && answer->status == 0)
        << command << ": " << (answer ? answer->text : "no answer");
    return answer ? answer->text : std::string();
  }

  std::unique_ptr<ChildProcess> StartUpdate(std::vector<std::string> arguments,
                                            const std::string& program = {}) {
    arguments.insert(arguments.begin(), {Setting("TORVA_WINE_RUN"),
                                         program.empty() ? Setting("TORVA_UPDATE_EXE") : program,
                                         "--emulator", address_});
    return std::make_unique<ChildProcess>(
        arguments, std::map<std::string, std::optional<std::string>>{{"TORVA_HID_EMULATOR", {}}});
  }

  bool WaitForOtaMode() {
    const auto giveUp = std::chrono::steady_clock::now() + kRunGuard;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (Control(std::string("state ") + kDevice).find(" ota attached ") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }

  TempDir dir_;
  std::string emulatorLog_;
  std::unique_ptr<ChildProcess> emulator_;
  std::string address_;
};

TEST_F(WineEndToEnd, WholeUpdateWithItsLogBesideTheProgram) {
  // A copy in a folder of its own: the log lies beside the executable.
  const std::filesystem::path program = dir_.Path() + "/bin/torva-update.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(Setting("TORVA_UPDATE_EXE"), program);

  const ProcessResult result = StartUpdate({"--log"}, program.string())->Wait(kRunGuard);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // Where the log goes, in Windows' own separators.
  EXPECT_THAT(lines, Contains(AllOf(StartsWith("Log: "), EndsWith("\\bin\\update.log"))));
  EXPECT_THAT(lines, Contains("Device version: M:V1.14  S:V1.22"));
  EXPECT_THAT(lines, Contains(StartsWith("Progress: 64/164")));
  EXPECT_THAT(lines, Contains("Device version: M:V1.15  S:V1.23"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update OK,please plug out your device!");
  EXPECT_THAT(Control(std::string("transfer ") + kDevice),
              AllOf(HasSubstr("finished 1\n"), HasSubstr("intact 1\n")));

  // Written in text mode, as on Windows every text file is: CR LF.
  const std::string log = ReadFile(dir_.Path() + "/bin/update.log");
  EXPECT_EQ(log.substr(0, 25), "Start:\r\nget_inputreport\r\n");
  EXPECT_THAT(Lines(log), Contains("start update 2831"));
  EXPECT_EQ(Lines(log).back(), "ok!");
}

TEST_F(WineEndToEnd, UpToDateDeviceEndsWithStatusTwo) {
  Control(std::string("unplug ") + kDevice);
  Control("plug app 0x0115 0x12300");
  const ProcessResult result = StartUpdate({})->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 2) << result.output;
  EXPECT_EQ(Lines(result.output).back(),
            "Error: Device version is equal or higher than File version Can't be Updated!");
}

TEST_F(WineEndToEnd, NoDeviceWithinTheWaitEndsWithStatusThree) {
  Control(std::string("unplug ") + kDevice);
  const ProcessResult result = StartUpdate({"--wait", "0.3"})->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 3) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("No device found."));
}

TEST_F(WineEndToEnd, UnplugDuringStageTwoFailsTheUpdate) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(WaitForOtaMode());
  Control(std::string("fault ") + kDevice + " unplug-at 400");
  const ProcessResult result = update->Wait(kRunGuard);
  const auto lines = Lines(result.output);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_THAT(lines, Contains(StartsWith("Progress: 64/164")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Update: Update failed,please plug out and try again!");
  EXPECT_THAT(Control(std::string("transfer ") + kDevice), HasSubstr("finished 0\n"));
}

// --all on Windows: a torva-update.exe for each device, started by CreateProcess with its
// place, read through its pipes and summed up.
TEST_F(WineEndToEnd, AllRunsAProgramForEachDeviceAndSumsThemUp) {
  Control(std::string("unplug ") + kDevice);
  Control("plug-at 1-5 app 0x0115 0x12300");
  Control("plug-at 1-6 app 0x0115 0x12300");
  const ProcessResult result = StartUpdate({"--all"})->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  const std::string upToDate =
      "up-to-date  Device version is equal or higher than File version Can't be Updated!";
  const auto lines = Lines(result.output);
  EXPECT_THAT(lines, Contains("2 of 2 devices updated or up to date."));
  EXPECT_THAT(lines, Contains("1-5    " + upToDate));
  EXPECT_THAT(lines, Contains("1-6    " + upToDate));
}

TEST_F(WineEndToEnd, ASocketPathIsRefusedAtOnceOnWindows) {
  const ProcessResult result = ChildProcess({Setting("TORVA_WINE_RUN"), Setting("TORVA_UPDATE_EXE"),
                                             "--emulator", dir_.Path() + "/emulator.sock"},
                                            {})
                                   .Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
}

// Wine turns SIGINT into the console's Ctrl+C event, as pressing Ctrl+C in a console does.
TEST_F(WineEndToEnd, CtrlCEndsTheRunThroughTheShutdown) {
  const auto update = StartUpdate({});
  ASSERT_TRUE(update->WaitForOutput("Progress: ", kRunGuard));
  update->Signal(SIGINT);
  const ProcessResult result = update->Wait(kRunGuard);
  EXPECT_EQ(result.exitStatus, 130) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Interrupted."));
}

}  // namespace
}  // namespace torva::wine::testing
