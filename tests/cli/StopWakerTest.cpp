// The waker on the system's own signal object (an eventfd; on Windows an event): each raise,
// as the signal handler makes it, is acted on, the second after the first has been taken down
// as well as the first, and the waker's end ends its thread whatever was raised before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/run/StopWaker.h"

namespace torva::cli {
namespace {

// A hang guard only: each call comes within a moment of its raise.
constexpr auto kHangGuard = std::chrono::seconds(30);

bool WaitForCalls(const std::atomic<int>& calls, int count) {
  const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
  while (calls.load() < count && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return calls.load() >= count;
}

TEST(StopWakerTest, EveryStopRequestIsActedOnAsItComes) {
  StopSignal stopped;
  ASSERT_TRUE(stopped.Valid());
  std::atomic<int> calls{0};
  {
    const StopWaker waker(stopped, [&calls] { ++calls; });
    stopped.Raise();
    ASSERT_TRUE(WaitForCalls(calls, 1));
    stopped.Raise();
    ASSERT_TRUE(WaitForCalls(calls, 2)) << "the second request, as --station's second stop";
    stopped.Raise();
  }
  // The third raise may or may not have been told before the end; nothing is told after it.
  const int told = calls.load();
  EXPECT_GE(told, 2);
  EXPECT_LE(told, 3);
}

}  // namespace
}  // namespace torva::cli
