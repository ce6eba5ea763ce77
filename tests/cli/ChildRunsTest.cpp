// Programs run side by side under a deadline each: one that ends in time is left alone, one
// past its deadline is asked to stop as Ctrl+C would, and one that will not stop is ended by
// force once its grace has passed.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "cli/tray/ChildRuns.h"

namespace torva::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::seconds(30);
constexpr ChildLimits kLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(400)};

struct Ending {
  std::optional<int> exitStatus;
  Clock::duration after;
};

TEST(ChildRuns, EachProgramIsHeldToItsDeadlineStopFirstForceAfter) {
  const std::vector<std::string> shells[] = {
      {"/bin/sh", "-c", "exit 3"},
      // Ends through its own stop handling, with a status of its choosing.
      {"/bin/sh", "-c", "trap 'kill $!; exit 7' TERM; sleep 30 </dev/null >/dev/null 2>&1 & wait"},
      {"/bin/sh", "-c", "trap '' TERM; exec sleep 30"},
  };
  ChildRuns runs(kLimits);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < std::size(shells); ++i) {
    std::string error;
    ASSERT_TRUE(runs.Start(i, shells[i][0], shells[i], error)) << error;
  }
  std::map<std::size_t, Ending> endings;
  while (endings.size() < std::size(shells) && Clock::now() - start < kHangGuard) {
    const auto event = runs.Next(std::chrono::milliseconds(20));
    if (event && event->kind == ChildEvent::Kind::kEnded) {
      endings[event->index] = {event->exitStatus, Clock::now() - start};
    }
    runs.Supervise(false);
  }
  ASSERT_EQ(endings.size(), std::size(shells));
  EXPECT_EQ(endings[0].exitStatus, 3);
  EXPECT_EQ(endings[1].exitStatus, 7) << "stopped as Ctrl+C would stop it";
  EXPECT_GE(endings[1].after, kLimits.deadline);
  EXPECT_EQ(endings[2].exitStatus, std::nullopt) << "ended by force";
  EXPECT_GE(endings[2].after, kLimits.deadline + kLimits.grace);
}

// An interrupt ends the wait for an event at once, the one under way or, when none is, the
// next one; no event is lost to it. The waits are long
// enough that only the interrupt can end them while the test runs.
TEST(ChildRuns, AnInterruptEndsTheWaitForAnEventAtOnce) {
  constexpr auto kLongWait = std::chrono::hours(1);
  ChildRuns runs(kLimits);
  runs.Interrupt();
  EXPECT_EQ(runs.Next(kLongWait), std::nullopt) << "interrupted before the wait";

  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runs.Interrupt();
  });
  EXPECT_EQ(runs.Next(kLongWait), std::nullopt) << "interrupted during the wait";
  interrupter.join();

  const std::vector<std::string> shell = {"/bin/sh", "-c", "echo one"};
  std::string error;
  ASSERT_TRUE(runs.Start(0, shell[0], shell, error)) << error;
  const auto line = runs.Next(kHangGuard);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "one");
  const auto ended = runs.Next(kHangGuard);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->kind, ChildEvent::Kind::kEnded);
}

}  // namespace
}  // namespace torva::cli::testing
