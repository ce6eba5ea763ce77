// Programs run side by side under a deadline each: one that ends in time is left alone, one
// past its deadline is asked to stop as Ctrl+C would, and one that will not stop is ended by
// force once its grace has passed.
#include <gtest/gtest.h>

#include <map>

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

}  // namespace
}  // namespace torva::cli::testing
