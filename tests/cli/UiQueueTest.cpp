/*
 * Checks a queue whose posted tasks run inside RunUntil, which returns how many it ran. A call
 * ends at its deadline, or earlier once a post has woken it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cli/run/UiQueue.h"

namespace torva::cli {
namespace {

TEST(UiQueue, ReturnsAtTheTimeGivenWhenNothingIsPosted) {
  UiQueue queue;
  const auto until = UiQueue::Clock::now() + std::chrono::milliseconds(20);
  EXPECT_EQ(queue.RunUntil(until), 0);
  EXPECT_GE(UiQueue::Clock::now(), until);
}

TEST(UiQueue, APostWakesTheWaitingQueue) {
  UiQueue queue;
  bool ran = false;
  std::thread poster([&] { queue.Post([&] { ran = true; }); });
  // The far end of the wait is a hang guard only: the post must end it.
  int runs = 0;
  while (runs == 0) runs = queue.RunUntil(UiQueue::Clock::now() + std::chrono::minutes(5));
  // `ran` is a plain bool shared with the poster, so it is read only after the join.
  poster.join();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ran);
}

TEST(UiQueue, TasksPostedByATaskRunOnTheNextTurn) {
  UiQueue queue;
  std::vector<int> order;
  queue.Post([&] {
    order.push_back(1);
    queue.Post([&] { order.push_back(3); });
  });
  queue.Post([&] { order.push_back(2); });
  // A deadline of now runs what is queued without waiting. The task posted meanwhile is left over,
  // so the count is 2.
  EXPECT_EQ(queue.RunUntil(UiQueue::Clock::now()), 2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.RunUntil(UiQueue::Clock::now()), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace torva::cli
