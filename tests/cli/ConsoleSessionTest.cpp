// The console's run against the engine when a device is found within the wait and its
// identification does not end: the run waits as long as identification may take, no less,
// and then ends with a note of its own instead of waiting for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/run/ConsoleSession.h"
#include "cli/run/TextReporter.h"
#include "console/TextLines.h"
#include "fakes/ScriptedHidPort.h"
#include "fakes/VirtualClock.h"

namespace torva::cli {
namespace {

using ::testing::Contains;
using ::testing::Not;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kNoAnswer[] = "The device found does not answer.";
// The device must have been found before the wait ends, which takes the engine's first poll:
// a few milliseconds, but a loaded machine running the sanitizer builds has been seen to
// take 300 ms over it.
constexpr milliseconds kWait{1000};
constexpr char kNotReady[] = "The device found can't be updated now.";

// An application-mode device whose first transfer does not end until the test lets it, as
// a device's that takes the transfer and never completes it; the transfer then fails, having
// taken all the time identification has, and so does every send after it.
class ConsoleSessionTest : public ::testing::Test {
 protected:
  ConsoleSessionTest() {
    port.SetInterfaces({{"/dev/torva", 0x4E96, 1}});
    port.SetSendScript([this](std::uint64_t) {
      identifying.store(true);
      released.wait();
      if (!timeTaken.exchange(true)) clock.Advance(identify::kLongestIdentificationMs);
      advanced.store(true);
      return false;
    });
  }
  ~ConsoleSessionTest() override {
    Release();
    // The transfer's time must be on the clock before the shutdown's wait starts reading it:
    // a jump in the middle of that wait would end the wait at once.
    const auto guard = Steady::now() + std::chrono::seconds(10);
    while (identifying.load() && !advanced.load() && Steady::now() < guard) {
      std::this_thread::yield();
    }
    // The shutdown's busy wait reads the clock in a loop, and at the coarse quantum its
    // 2,100 ms pass in some 2,100 reads: a few milliseconds of real time, less than a loaded
    // machine may keep the monitor thread waiting for a processor once the transfer has
    // returned. A fine quantum gives the wait real time to match its virtual time; a loop that
    // ends in time ends it as soon as it does.
    clock.SetQuantum(0.01);
    dialog.OnClose();
    // A loop left running would outlive the fixture it uses.
    if (dialog.LeftThreadRunning()) {
      std::fputs("a loop outlived the shutdown wait\n", stderr);
      std::abort();
    }
  }

  // The session outlives the run, as torva-update's does, until the shutdown has ended the
  // loops: the monitor loop may still tell the window of an identification, and the window
  // passes it on to the session.
  ExitStatus Run(SessionOptions options) {
    session.emplace(dialog, window, queue, options);
    return session->Run(stop);
  }
  void Release() {
    if (!releasedOnce.exchange(true)) release.set_value();
  }
  std::vector<std::string> Output() const { return Lines(out.str()); }

  std::ostringstream out;
  TextReporter reporter{out, false};
  UiQueue queue;
  ConsoleWindow window{reporter, queue};
  torva::testing::ScriptedHidPort port;
  // A coarse quantum: the shutdown's busy wait reads the clock, and every read yields.
  torva::testing::VirtualClock clock{1.0};
  CUpdateFirmwareDlg dialog{window, port, clock};
  std::optional<ConsoleSession> session;
  std::atomic<bool> identifying{false};
  // The first transfer takes identification's whole time; the ones after it fail at once.
  std::atomic<bool> timeTaken{false};
  std::atomic<bool> advanced{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> releasedOnce{false};
  const std::atomic<bool> stop{false};
};

TEST_F(ConsoleSessionTest, DeviceNeverIdentifiedEndsTheRunOnceIdentificationHasHadItsTime) {
  const milliseconds wait = kWait;
  const milliseconds allowance{200};
  const auto start = Steady::now();

  EXPECT_EQ(Run({false, wait, allowance}), kExitFailed);

  EXPECT_GE(Steady::now() - start, wait + allowance);
  EXPECT_TRUE(identifying.load());
  EXPECT_THAT(Output(), Contains(kNoAnswer));
}

TEST_F(ConsoleSessionTest, IdentificationEndingWithinItsTimeDecidesTheRun) {
  const milliseconds wait = kWait;
  // Let go of the device well after the wait, well inside identification's time.
  std::thread device([this, wait] {
    std::this_thread::sleep_for(2 * wait);
    Release();
  });

  EXPECT_EQ(Run({false, wait, milliseconds{60000}}), kExitFailed);
  device.join();

  EXPECT_TRUE(identifying.load());
  const auto output = Output();
  EXPECT_THAT(output, Contains("Device version: Unknown Device !"));
  EXPECT_THAT(output, Contains(kNotReady));
  EXPECT_THAT(output, Not(Contains(kNoAnswer)));
}

}  // namespace
}  // namespace torva::cli
