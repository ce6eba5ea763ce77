/*
 * Checks how a removal watcher filters notices, stops, and recovers from a source that fails or
 * ends. The tests write one-character notices into a pipe, the watcher under test reads them
 * through the overridden source methods, and its handler counts into a latch on which the test
 * waits. Switching `openable` off makes opening fail, which lets a test hold the watcher in its
 * retries for as long as it needs.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/backends/RemovalWatcher.h"

namespace torva::backendtest {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(20);

// A source of notices fed through a pipe: 'r' is a removal, 'e' ends the source (as a
// server that goes away), anything else is another event. It opens only while `openable`.
class PipeWatcher final : public RemovalWatcher {
 public:
  explicit PipeWatcher(bool opensAtFirst = true) : openable(opensAtFirst) {
    EXPECT_EQ(::pipe(fds_), 0);
  }
  ~PipeWatcher() override {
    // Stop here and not in the base destructor: by then the overrides and the pipe that the
    // watching uses would be gone.
    Stop();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Send(char notice) { ASSERT_EQ(::write(fds_[1], &notice, 1), 1); }
  std::atomic<bool> openable;
  std::atomic<int> opened{0};
  std::atomic<int> attempts{0};

 protected:
  bool OpenSource() override {
    ++attempts;
    if (!openable) return false;
    ++opened;
    return true;
  }
  Next WaitNext(std::intptr_t stop) override {
    pollfd entries[2] = {{fds_[0], POLLIN, 0}, {static_cast<int>(stop), POLLIN, 0}};
    ::poll(entries, 2, -1);
    // The stop signal is looked at before the pipe, so a stop wins over notices still waiting
    // there.
    if (entries[1].revents != 0) return Next::kEnd;
    char notice = 0;
    if (::read(fds_[0], &notice, 1) != 1 || notice == 'e') return Next::kLost;
    return notice == 'r' ? Next::kRemoval : Next::kOther;
  }
  void CloseSource() override {}

 private:
  int fds_[2] = {-1, -1};
};

struct Latch {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void Add() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
  // Returns false when the guard runs out, so a missing notice fails the test instead of hanging
  // it. More than `value` calls also pass; tests that need an exact count compare it afterwards.
  bool WaitFor(int value) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kHangGuard, [&] { return count >= value; });
  }
};

TEST(RemovalWatcherTest, OnlyRemovalsReachTheHandler) {
  PipeWatcher watcher;
  Latch removals;
  std::atomic<int> calls = 0;
  ASSERT_TRUE(watcher.Watch([&] {
    ++calls;
    removals.Add();
  }));
  watcher.Send('a');
  watcher.Send('r');
  watcher.Send('a');
  watcher.Send('r');
  ASSERT_TRUE(removals.WaitFor(2));
  // Once this returns no handler is running, so the count read next is final.
  EXPECT_TRUE(watcher.Watch({}));
  EXPECT_EQ(calls.load(), 2);
}

TEST(RemovalWatcherTest, StoppingWaitsForARunningHandler) {
  PipeWatcher watcher;
  Latch inside;
  std::atomic<bool> release = false, finished = false;
  ASSERT_TRUE(watcher.Watch([&] {
    inside.Add();
    while (!release) std::this_thread::yield();
    finished = true;
  }));
  watcher.Send('r');
  ASSERT_TRUE(inside.WaitFor(1));
  std::thread stopper([&] {
    watcher.Watch({});
    EXPECT_TRUE(finished.load()) << "Watch({}) returned while the handler still ran";
  });
  release = true;
  stopper.join();
}

TEST(RemovalWatcherTest, HandlerMayStopTheNoticesAndWatchingStartsAgainLater) {
  PipeWatcher watcher;
  Latch first;
  ASSERT_TRUE(watcher.Watch([&] {
    first.Add();
    // The handler stops its own watching from inside the call, so a stop that waited for the
    // running handler here would deadlock.
    watcher.Watch({});
  }));
  watcher.Send('r');
  ASSERT_TRUE(first.WaitFor(1));
  Latch second;
  ASSERT_TRUE(watcher.Watch([&] { second.Add(); }));
  watcher.Send('r');
  EXPECT_TRUE(second.WaitFor(1));
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(watcher.opened.load(), 2);
}

void WaitForAttempts(const PipeWatcher& watcher, int attempts) {
  const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
  while (watcher.attempts < attempts && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The first notice after a gap is a removal: the watcher cannot know what left meanwhile.
TEST(RemovalWatcherTest, ASourceThatCannotOpenIsRetriedAndTheFirstNoticeIsARemoval) {
  PipeWatcher watcher(false);
  Latch removals;
  EXPECT_FALSE(watcher.Watch([&] { removals.Add(); }));
  // At least two of the three attempts are retries, and none of them may call the handler.
  WaitForAttempts(watcher, 3);
  EXPECT_EQ(removals.Count(), 0);
  watcher.openable = true;
  ASSERT_TRUE(removals.WaitFor(1));
  watcher.Send('a');
  watcher.Send('r');
  ASSERT_TRUE(removals.WaitFor(2));
  EXPECT_TRUE(watcher.Watch({}));
  // One removal for the gap, none for 'a' and one for 'r' make 2.
  EXPECT_EQ(removals.Count(), 2);
  EXPECT_EQ(watcher.opened.load(), 1);
}

TEST(RemovalWatcherTest, ASourceThatEndsIsOpenedAgainWithOneRemovalForTheGap) {
  PipeWatcher watcher;
  Latch removals;
  ASSERT_TRUE(watcher.Watch([&] { removals.Add(); }));
  // Closed before the source ends, or the first retry could succeed and the gap would not be seen.
  // The successful opening already counts as one attempt, so waiting for three means two failed
  // ones.
  watcher.openable = false;
  watcher.Send('e');
  WaitForAttempts(watcher, 3);
  EXPECT_EQ(removals.Count(), 0);
  watcher.openable = true;
  ASSERT_TRUE(removals.WaitFor(1));
  watcher.Send('r');
  ASSERT_TRUE(removals.WaitFor(2));
  EXPECT_TRUE(watcher.Watch({}));
  EXPECT_EQ(removals.Count(), 2);
  EXPECT_EQ(watcher.opened.load(), 2);
}

}  // namespace
}  // namespace torva::backendtest
