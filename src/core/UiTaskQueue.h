#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace torva {

// Carries work from the engine's threads to the dialog's thread (the thread that made the
// queue); each dialog supplies the wake-up its own event loop hears (a posted message, an
// eventfd). A caller on another thread queues its task, asks the dialog's thread to wake up
// (`wake`, called under the queue's lock, so it must only post a message) and waits until
// the task has run there; the dialog's thread runs the queued tasks in order when it wakes,
// in nested modal loops too (a message box does not hold up the tasks behind it).
// Closing the queue, at the start of the shutdown, drops what has not yet run, releases the
// callers waiting for it, and makes later calls return at once: the shutdown busy-waits on
// the dialog's thread, and a loop must then be able to reach its end.
// Has no system calls of its own, so that its rules are tested on every system.
class UiTaskQueue {
 public:
  explicit UiTaskQueue(std::function<void()> wake);
  ~UiTaskQueue();
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

  // Runs `task` on the dialog's thread (at once when called there, even after Close) and
  // returns when it is done. False when the queue was closed before the task could run.
  bool RunAndWait(std::function<void()> task);
  // Queues `task` for the dialog's thread and returns at once; dropped if the queue is closed.
  void Post(std::function<void()> task);

  // On the dialog's thread, when woken: runs every task queued by then, one at a time. A
  // task that runs a modal loop may see Drain called again inside it.
  void Drain();
  // On the dialog's thread. A task already running finishes, and its caller waits for it.
  void Close();
  bool Closed() const;

 private:
  struct Shared;
  struct Waiter;
  void Enqueue(std::function<void()> task, const std::shared_ptr<Waiter>& waiter);

  std::shared_ptr<Shared> m_shared;
  const std::thread::id m_uiThread;
};

}  // namespace torva
