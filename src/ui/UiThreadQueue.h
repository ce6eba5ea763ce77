#pragma once

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

namespace torva::ui {

struct TaskDone;

// Carries work from other threads to the thread that made the queue (the UI thread). The
// hand-over goes through a mutex of our own and an eventfd watched by the UI thread's event
// loop, so every byte the two threads share is guarded by a lock the thread checker sees.
// Tasks run in nested event loops too (a message box open on the UI thread does not hold
// up the others). Closing the queue drops what has not run and releases waiting callers.
class UiThreadQueue {
 public:
  UiThreadQueue();
  ~UiThreadQueue();
  UiThreadQueue(const UiThreadQueue&) = delete;
  UiThreadQueue& operator=(const UiThreadQueue&) = delete;

  bool OnUiThread() const;
  // Runs `task` on the UI thread (at once when called there) and returns when it is done.
  // False when the queue closed before the task could run.
  bool RunAndWait(std::function<void()> task);
  // Queues `task` for the UI thread and returns at once; dropped if the queue closes first.
  void Post(std::function<void()> task);

 private:
  struct Shared;
  void Enqueue(std::function<void()> task, const std::shared_ptr<TaskDone>& done);
  void Drain();

  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<QObject> m_context;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace torva::ui
