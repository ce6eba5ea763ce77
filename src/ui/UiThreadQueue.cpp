/*
 * Hands tasks to the UI thread through a locked deque and an eventfd. Enqueue stores a task and
 * writes to the descriptor; the notifier wakes the UI thread's event loop, which posts a Drain
 * call that takes the tasks in the order they were queued. RunAndWait sleeps until its TaskDone is
 * marked finished, be it by Drain, by the destructor or by Enqueue on a closed queue.
 */
#include "ui/UiThreadQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace torva::ui {

// The outcome of one task that a caller waits for.
struct TaskDone {
  // Ends the wait, whether or not the task ran; `ran` tells the two cases apart.
  bool finished = false;
  bool ran = false;
};

struct UiThreadQueue::Shared {
  struct Entry {
    std::function<void()> task;
    std::shared_ptr<TaskDone> done;  // null for posted tasks
  };

  std::mutex lock;
  std::condition_variable finished;
  std::deque<Entry> entries;
  bool closed = false;
  int wakeFd = -1;
  QThread* uiThread = nullptr;
};

UiThreadQueue::UiThreadQueue() : m_shared(std::make_shared<Shared>()) {
  m_shared->uiThread = QThread::currentThread();
  m_shared->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_shared->wakeFd < 0) qFatal("Cannot create the wake-up descriptor of the UI thread");
  m_context = std::make_unique<QObject>();
  m_notifier = std::make_unique<QSocketNotifier>(m_shared->wakeFd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] {
    std::uint64_t count = 0;
    // Reading sets the eventfd's counter back to zero, or the notifier would keep firing. Three
    // writes before this read give one wake-up, which is enough because Drain empties the whole
    // deque.
    [[maybe_unused]] const auto got = read(m_shared->wakeFd, &count, sizeof count);
    // Run the tasks from a posted call rather than from the notifier itself: posted calls
    // are delivered inside nested event loops as well.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { Drain(); }, Qt::QueuedConnection);
  });
}

UiThreadQueue::~UiThreadQueue() {
  // The notifier goes before its descriptor is closed, and deleting the context discards Drain
  // calls still pending, which hold `this`.
  m_notifier.reset();
  m_context.reset();
  std::lock_guard guard(m_shared->lock);
  m_shared->closed = true;
  for (Shared::Entry& entry : m_shared->entries) {
    // `ran` stays false, so the released RunAndWait returns false.
    if (entry.done) entry.done->finished = true;
  }
  m_shared->entries.clear();
  close(m_shared->wakeFd);
  m_shared->wakeFd = -1;
  m_shared->finished.notify_all();
}

bool UiThreadQueue::OnUiThread() const {
  return QThread::currentThread() == m_shared->uiThread;
}

bool UiThreadQueue::RunAndWait(std::function<void()> task) {
  // Waiting here would deadlock: this is the thread that has to run the task.
  if (OnUiThread()) {
    task();
    return true;
  }
  // The waiter keeps the shared part alive: the queue may close while it waits.
  const std::shared_ptr<Shared> shared = m_shared;
  auto done = std::make_shared<TaskDone>();
  Enqueue(std::move(task), done);
  std::unique_lock guard(shared->lock);
  shared->finished.wait(guard, [&] { return done->finished; });
  return done->ran;
}

void UiThreadQueue::Post(std::function<void()> task) {
  Enqueue(std::move(task), nullptr);
}

void UiThreadQueue::Enqueue(std::function<void()> task, const std::shared_ptr<TaskDone>& done) {
  std::lock_guard guard(m_shared->lock);
  if (m_shared->closed) {
    if (done) done->finished = true;
    return;
  }
  m_shared->entries.push_back(Shared::Entry{std::move(task), done});
  const std::uint64_t one = 1;
  // Written under the lock, so the destructor cannot close the descriptor between the check of
  // `closed` and this write.
  [[maybe_unused]] const auto put = write(m_shared->wakeFd, &one, sizeof one);
}

void UiThreadQueue::Drain() {
  for (;;) {
    Shared::Entry entry;
    {
      std::lock_guard guard(m_shared->lock);
      if (m_shared->entries.empty()) return;
      // Taken out under the lock but run outside it, so a task may queue more work or open a
      // nested event loop whose Drain carries on with the next entry.
      entry = std::move(m_shared->entries.front());
      m_shared->entries.pop_front();
    }
    entry.task();
    if (entry.done) {
      std::lock_guard guard(m_shared->lock);
      entry.done->finished = true;
      entry.done->ran = true;
      m_shared->finished.notify_all();
    }
  }
}

}  // namespace torva::ui
