#include "cli/run/UiQueue.h"

#include <utility>

namespace torva::cli {

void UiQueue::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

int UiQueue::RunUntil(Clock::time_point until) {
  std::deque<std::function<void()>> ready;
  {
    std::unique_lock lock(mutex_);
    posted_.wait_until(lock, until, [this] { return !tasks_.empty(); });
    ready.swap(tasks_);
  }
  // Tasks run without the lock, so a task may post further tasks (they run on the next call).
  for (auto& task : ready) task();
  return static_cast<int>(ready.size());
}

}  // namespace torva::cli
