// The Windows clock's calls against a table: Wine's timers are Linux's, so only the calls
// show that the clock asks for 1 ms timers and sleeps on a high-resolution timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/WindowsClock.h"

namespace torva::wintest {
namespace {

using ::testing::ElementsAre;
using win32::WindowsClock;

// Only has to differ from nullptr, which is how the fake says that no such timer exists; the
// fake's methods ignore the handle they are given.
void* const kTimer = reinterpret_cast<void*>(0x10);

// Plays the system's timer calls from its public fields and writes them down in order, one string
// a call. The tick, counter, frequency and local time readings are not written down, so a clock
// may take them without changing an expected list.
class FakeTimerApi final : public win32::TimerApi {
 public:
  bool periodGranted = true;
  bool highResolution = true;
  bool timerFires = true;
  std::uint32_t ticks = 0;
  std::int64_t counter = 0;
  std::vector<std::string> calls;

  bool BeginPeriod(unsigned ms) override {
    calls.push_back("timeBeginPeriod " + std::to_string(ms));
    return periodGranted;
  }
  void EndPeriod(unsigned ms) override { calls.push_back("timeEndPeriod " + std::to_string(ms)); }
  void* CreateHighResolutionTimer() override {
    calls.push_back("CreateWaitableTimerExW high-resolution");
    return highResolution ? kTimer : nullptr;
  }
  // The due time is in units of 100 ns, and a negative one counts from now: 1 ms is -10000.
  bool SetTimer(void*, std::int64_t hundredNs) override {
    calls.push_back("SetWaitableTimer " + std::to_string(hundredNs));
    return true;
  }
  bool WaitForTimer(void*) override {
    calls.push_back("WaitForSingleObject timer");
    return timerFires;
  }
  void CloseTimer(void*) override { calls.push_back("CloseHandle timer"); }
  void Sleep(unsigned ms) override { calls.push_back("Sleep " + std::to_string(ms)); }
  std::uint32_t TimeGetTime() override { return ticks; }
  std::int64_t PerformanceCounter() override { return counter; }
  std::int64_t PerformanceFrequency() override { return 10'000'000; }
  LocalTime LocalTimeNow() override { return {14, 3, 7, 25}; }
};

TEST(WindowsClockTest, OneMillisecondTimersAreAskedForTheClocksLife) {
  for (const bool granted : {true, false}) {
    FakeTimerApi api;
    api.periodGranted = granted;
    { WindowsClock clock(api); }
    // The clock's block has closed, so the list also holds what its destructor called.
    if (granted) {
      EXPECT_THAT(api.calls, ElementsAre("timeBeginPeriod 1", "timeEndPeriod 1"));
    } else {
      EXPECT_THAT(api.calls, ElementsAre("timeBeginPeriod 1")) << "nothing to give back";
    }
  }
}

struct SleepCase {
  const char* name;
  bool highResolution;
  bool timerFires;
  std::uint32_t ms;
  std::vector<std::string> calls;
};

// A timer that fails is closed first, and then the whole wait is made with Sleep: 2 ms gives
// -20000 on the timer, then "Sleep 2". A wait of 0 creates no timer.
TEST(WindowsClockTest, SleepsOnAHighResolutionTimerWhereTheSystemHasOne) {
  const std::vector<SleepCase> cases = {
      {"high-resolution timer",
       true,
       true,
       1,
       {"CreateWaitableTimerExW high-resolution", "SetWaitableTimer -10000",
        "WaitForSingleObject timer", "CloseHandle timer"}},
      {"no such timer", false, true, 5, {"CreateWaitableTimerExW high-resolution", "Sleep 5"}},
      {"timer failed",
       true,
       false,
       2,
       {"CreateWaitableTimerExW high-resolution", "SetWaitableTimer -20000",
        "WaitForSingleObject timer", "CloseHandle timer", "Sleep 2"}},
      {"no wait at all", true, true, 0, {"Sleep 0"}},
  };
  for (const auto& c : cases) {
    FakeTimerApi api;
    api.highResolution = c.highResolution;
    api.timerFires = c.timerFires;
    WindowsClock clock(api);
    // Drops the constructor's timeBeginPeriod. The destructor's timeEndPeriod comes after the
    // comparison, so the list holds the sleep's calls alone.
    api.calls.clear();
    clock.Sleep(c.ms);
    EXPECT_EQ(api.calls, c.calls) << c.name;
  }
}

TEST(WindowsClockTest, TicksCounterAndLocalTimeComeFromTheirSystemCalls) {
  FakeTimerApi api;
  // Set before the clock is made, because HighResMs counts from the reading at its start.
  api.counter = 5'000'000;
  WindowsClock clock(api);
  // 16 ms short of the 32-bit wrap. Ticks stood at 0 when the clock was made, and the value must
  // come back unchanged and unsigned.
  api.ticks = 0xFFFFFFF0;
  EXPECT_EQ(clock.TickCount(), 0xFFFFFFF0u);
  api.counter = 5'000'000 + 12'345;  // 1.2345 ms at 10 MHz, counted from the clock's start
  EXPECT_DOUBLE_EQ(clock.HighResMs(), 1.2345);
  const LocalTime now = clock.Now();
  EXPECT_EQ(now.hour, 14u);
  EXPECT_EQ(now.millisecond, 25u);
}

}  // namespace
}  // namespace torva::wintest
