// torva-update against torva-device-emu when the removal notices are not there from the
// start or go away in the middle: the update must still follow the device through the
// hand-over and end with its final message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "NoticeRelay.h"
#include "console/ChildProcess.h"
#include "console/EmulatorControl.h"

namespace torva::backendtest {
namespace {

using cli::testing::ChildProcess;
using cli::testing::ProcessResult;
using cli::testing::TempDir;
using ::testing::HasSubstr;

constexpr char kUpdateProgram[] = TORVA_UPDATE_PROGRAM;
constexpr char kEmulatorProgram[] = TORVA_DEVICE_EMU;
constexpr char kFinalMessage[] = "Update: Update OK,please plug out your device!";
// Hang guards only: a whole update takes seconds, far longer under the sanitizers.
constexpr std::chrono::seconds kStartGuard{60};
constexpr std::chrono::seconds kRunGuard{400};
// How long the restarting server is away: several of the watcher's retries.
constexpr std::chrono::milliseconds kAway{300};
constexpr std::chrono::milliseconds kStatePoll{10};
constexpr char kPagesCommitted[] = "pages-committed ";

std::string LastLine(const std::string& text) {
  std::istringstream stream(text);
  std::string last;
  for (std::string line; std::getline(stream, line);) last = line;
  return last;
}

class NoticeEndToEnd : public ::testing::Test {
 protected:
  // torva-update pointed at `socket`. Sanitizers end a process with status 1 by default,
  // which would pass for a failure of the update; they get a status of their own.
  std::unique_ptr<ChildProcess> StartUpdate(const std::string& socket) {
    std::map<std::string, std::optional<std::string>> environment{{"TORVA_HID_EMULATOR", {}}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* current = std::getenv(name);
      environment[name] = (current ? std::string(current) + ":" : "") + "exitcode=86";
    }
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{kUpdateProgram, "--emulator", socket}, environment);
  }

  std::unique_ptr<ChildProcess> StartEmulator() {
    auto emulator = std::make_unique<ChildProcess>(
        std::vector<std::string>{kEmulatorProgram, "--socket", emulatorSocket_},
        std::map<std::string, std::optional<std::string>>{}, dir_.Path() + "/emulator.log");
    EXPECT_TRUE(cli::testing::WaitForEmulator(emulatorSocket_, kStartGuard));
    return emulator;
  }

  // Polls the emulated device until stage one has committed `pages` pages.
  bool WaitForPagesCommitted(int pages) {
    const auto giveUp = std::chrono::steady_clock::now() + kRunGuard;
    while (std::chrono::steady_clock::now() < giveUp) {
      const auto counters = cli::testing::SendControl(emulatorSocket_, "counters 1");
      const auto at = counters ? counters->text.find(kPagesCommitted) : std::string::npos;
      if (at != std::string::npos &&
          std::stoi(counters->text.substr(at + std::strlen(kPagesCommitted))) >= pages) {
        return true;
      }
      std::this_thread::sleep_for(kStatePoll);
    }
    return false;
  }

  static void ExpectServed(const ProcessResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(LastLine(result.output), kFinalMessage) << result.output;
  }

  TempDir dir_;
  const std::string emulatorSocket_ = dir_.Path() + "/emulator.sock";
};

// The emulator comes up after the updater, so the first subscription fails.
TEST_F(NoticeEndToEnd, EmulatorStartedAfterTheUpdater) {
  const auto update = StartUpdate(emulatorSocket_);
  ASSERT_TRUE(update->WaitForOutput("File version: ", kStartGuard));
  const auto emulator = StartEmulator();
  ExpectServed(update->Wait(kRunGuard));
}

// The server restarts in the middle of stage one: the subscription ends and for a while
// nobody answers on the socket; the notices come back and the hand-over is heard.
TEST_F(NoticeEndToEnd, ServerRestartedInTheMiddleOfStageOne) {
  const auto emulator = StartEmulator();
  NoticeRelay relay(dir_.Path() + "/relay.sock", emulatorSocket_);
  ASSERT_TRUE(relay.Listening());
  const auto update = StartUpdate(dir_.Path() + "/relay.sock");
  ASSERT_TRUE(WaitForPagesCommitted(4));
  ASSERT_EQ(relay.Subscriptions(), 1);
  relay.Restart(kAway);
  const ProcessResult result = update->Wait(kRunGuard);
  ExpectServed(result);
  const auto transfer = cli::testing::SendControl(emulatorSocket_, "transfer 1");
  ASSERT_TRUE(transfer);
  EXPECT_THAT(transfer->text, HasSubstr("finished 1\n"));
  EXPECT_GE(relay.Subscriptions(), 2) << "the watcher never subscribed again";
}

}  // namespace
}  // namespace torva::backendtest
