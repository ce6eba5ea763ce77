#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/UiTaskQueue.h"

namespace torva {
namespace {

using namespace std::chrono_literals;

// The test's thread plays the dialog's thread: it made the queue, and it drains the queue
// when the queue wakes it, as the dialog does on its wake-up message.
class UiTaskQueueTest : public ::testing::Test {
 protected:
  // Waits until the queue has asked for `count` wake-ups in all.
  void AwaitWakes(int count) {
    std::unique_lock lock(m_mutex);
    ASSERT_TRUE(m_woken.wait_for(lock, 10s, [&] { return m_wakes >= count; }));
  }
  int Wakes() {
    std::lock_guard lock(m_mutex);
    return m_wakes;
  }

  std::mutex m_mutex;
  std::condition_variable m_woken;
  int m_wakes = 0;
  UiTaskQueue m_queue{[this] {
    std::lock_guard lock(m_mutex);
    ++m_wakes;
    m_woken.notify_all();
  }};
};

TEST_F(UiTaskQueueTest, OnTheDialogsThreadATaskRunsAtOnceEvenAfterClose) {
  int runs = 0;
  EXPECT_TRUE(m_queue.RunAndWait([&] { ++runs; }));
  m_queue.Close();
  EXPECT_TRUE(m_queue.RunAndWait([&] { ++runs; }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Wakes(), 0);
}

TEST_F(UiTaskQueueTest, ACallerWaitsUntilItsTaskHasRunOnTheDialogsThread) {
  std::thread::id ranOn;
  auto caller = std::async(std::launch::async, [&] {
    return m_queue.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
  });
  AwaitWakes(1);
  EXPECT_EQ(caller.wait_for(20ms), std::future_status::timeout) << "returned before the task ran";
  m_queue.Drain();
  EXPECT_TRUE(caller.get());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(UiTaskQueueTest, TasksRunInTheOrderTheyWereQueued) {
  std::vector<int> order;
  auto caller = std::async(std::launch::async, [&] {
    m_queue.Post([&] { order.push_back(1); });
    m_queue.RunAndWait([&] { order.push_back(2); });
  });
  AwaitWakes(2);
  m_queue.Post([&] { order.push_back(3); });
  m_queue.Drain();
  caller.get();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// What a message box does: its own loop runs the calls queued behind it.
TEST_F(UiTaskQueueTest, ATaskThatRunsAModalLoopRunsTheTasksBehindIt) {
  std::vector<int> order;
  auto first = std::async(std::launch::async, [&] {
    m_queue.RunAndWait([&] {
      AwaitWakes(2);
      m_queue.Drain();
      order.push_back(1);
    });
  });
  AwaitWakes(1);
  auto second =
      std::async(std::launch::async, [&] { m_queue.RunAndWait([&] { order.push_back(2); }); });
  m_queue.Drain();
  first.get();
  second.get();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(UiTaskQueueTest, CloseReleasesACallerWhoseTaskHasNotRunAndDropsTheTask) {
  std::atomic<bool> ran{false};
  auto caller =
      std::async(std::launch::async, [&] { return m_queue.RunAndWait([&] { ran = true; }); });
  AwaitWakes(1);
  m_queue.Close();
  EXPECT_FALSE(caller.get());
  m_queue.Drain();
  EXPECT_FALSE(ran);
}

TEST_F(UiTaskQueueTest, AfterCloseCallsFromOtherThreadsReturnAtOnceAndWakeNobody) {
  m_queue.Close();
  std::atomic<int> runs{0};
  auto caller = std::async(std::launch::async, [&] {
    m_queue.Post([&] { ++runs; });
    return m_queue.RunAndWait([&] { ++runs; });
  });
  EXPECT_FALSE(caller.get());
  m_queue.Drain();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Wakes(), 0);
  EXPECT_TRUE(m_queue.Closed());
}

// The close of the dialog can arrive inside a message box that a task shows: the task still
// uses its caller's data, so the caller goes on only once the task has ended.
TEST_F(UiTaskQueueTest, ATaskRunningWhenTheQueueClosesFinishesBeforeItsCallerGoesOn) {
  bool finished = false;
  auto caller = std::async(std::launch::async, [&] {
    const bool ran = m_queue.RunAndWait([&] {
      m_queue.Close();
      finished = true;
    });
    return ran && finished;
  });
  AwaitWakes(1);
  m_queue.Drain();
  EXPECT_TRUE(caller.get());
}

}  // namespace
}  // namespace torva
