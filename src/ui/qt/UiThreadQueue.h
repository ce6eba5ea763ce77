#pragma once

#include <functional>
#include <memory>

#include "core/UiTaskQueue.h"

class QObject;
class QSocketNotifier;

namespace torva::ui {

// The engine's task queue woken through Qt: the hand-over goes through the queue's own mutex
// and an eventfd watched by the UI thread's event loop, so every byte the two threads share
// is guarded by a lock the thread checker sees. Tasks run in nested event loops too (a
// message box open on the UI thread does not hold up the others). Destroying the queue drops
// what has not run and releases waiting callers.
class UiThreadQueue {
 public:
  UiThreadQueue();
  ~UiThreadQueue();
  UiThreadQueue(const UiThreadQueue&) = delete;
  UiThreadQueue& operator=(const UiThreadQueue&) = delete;

  bool OnUiThread() const { return m_tasks->OnUiThread(); }
  // Runs `task` on the UI thread (at once when called there) and returns when it is done.
  // False when the queue closed before the task could run.
  bool RunAndWait(std::function<void()> task) { return m_tasks->RunAndWait(std::move(task)); }
  // Queues `task` for the UI thread and returns at once; dropped if the queue closes first.
  void Post(std::function<void()> task) { m_tasks->Post(std::move(task)); }

 private:
  int m_wakeFd = -1;
  std::unique_ptr<UiTaskQueue> m_tasks;
  std::unique_ptr<QObject> m_context;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace torva::ui
