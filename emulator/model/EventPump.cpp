/*
 * A single worker sleeps until the earliest task of an ordered map falls due, runs it and looks
 * again.
 */
#include "EventPump.h"

namespace torva::emu {

// thread_ is the last member declared, so the mutex and map exist before Run uses them.
EventPump::EventPump() : thread_([this] { Run(); }) {}

EventPump::~EventPump() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void EventPump::PostAt(Clock::time_point when, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace(std::make_pair(when, posted_++), std::move(task));
  }
  wake_.notify_all();
}

void EventPump::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = tasks_.begin()->first.first;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // Moved out and run unlocked, so a task can itself post more tasks.
    std::function<void()> task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace torva::emu
