#include "core/UiTaskQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace torva {

// What a caller waiting for its task learns.
struct UiTaskQueue::Waiter {
  bool finished = false;
  bool ran = false;
};

struct UiTaskQueue::Shared {
  struct Entry {
    std::function<void()> task;
    std::shared_ptr<Waiter> waiter;  // null for posted tasks
  };

  std::mutex lock;
  std::condition_variable finished;
  std::deque<Entry> entries;
  bool closed = false;
  std::function<void()> wake;
};

UiTaskQueue::UiTaskQueue(std::function<void()> wake)
    : m_shared(std::make_shared<Shared>()), m_uiThread(std::this_thread::get_id()) {
  m_shared->wake = std::move(wake);
}

UiTaskQueue::~UiTaskQueue() {
  Close();
}

bool UiTaskQueue::RunAndWait(std::function<void()> task) {
  if (OnUiThread()) {
    task();
    return true;
  }
  // The waiter keeps the shared part alive: the queue may close while it waits.
  const std::shared_ptr<Shared> shared = m_shared;
  auto waiter = std::make_shared<Waiter>();
  Enqueue(std::move(task), waiter);
  std::unique_lock guard(shared->lock);
  shared->finished.wait(guard, [&] { return waiter->finished; });
  return waiter->ran;
}

void UiTaskQueue::Post(std::function<void()> task) {
  Enqueue(std::move(task), nullptr);
}

void UiTaskQueue::Enqueue(std::function<void()> task, const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard guard(m_shared->lock);
  if (m_shared->closed) {
    if (waiter) waiter->finished = true;
    return;
  }
  m_shared->entries.push_back(Shared::Entry{std::move(task), waiter});
  // Under the lock, so that no wake-up goes out once Close has returned and the window it
  // is posted to may be gone.
  m_shared->wake();
}

void UiTaskQueue::Drain() {
  for (;;) {
    Shared::Entry entry;
    {
      std::lock_guard guard(m_shared->lock);
      if (m_shared->entries.empty()) return;
      entry = std::move(m_shared->entries.front());
      m_shared->entries.pop_front();
    }
    entry.task();
    if (entry.waiter) {
      std::lock_guard guard(m_shared->lock);
      entry.waiter->finished = true;
      entry.waiter->ran = true;
      m_shared->finished.notify_all();
    }
  }
}

void UiTaskQueue::Close() {
  std::deque<Shared::Entry> dropped;
  {
    std::lock_guard guard(m_shared->lock);
    m_shared->closed = true;
    dropped.swap(m_shared->entries);
    for (Shared::Entry& entry : dropped) {
      if (entry.waiter) entry.waiter->finished = true;
    }
    m_shared->finished.notify_all();
  }
  // The dropped tasks are destroyed here, outside the lock.
}

bool UiTaskQueue::Closed() const {
  std::lock_guard guard(m_shared->lock);
  return m_shared->closed;
}

}  // namespace torva
