#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace torva::cli {

// The console's stand-in for a window message queue: any thread posts tasks, the main thread
// runs them one after another, in the order they were posted.
class UiQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void Post(std::function<void()> task);
  // Waits until a task is queued or `until` has come, then runs every task queued by then.
  // Returns the number of tasks run.
  int RunUntil(Clock::time_point until);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace torva::cli
