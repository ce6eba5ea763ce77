#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace torva {

// A signal that, once raised, ends every wait on it at once and every later one before it
// begins: what lets a shutdown end a loop in the middle of its poll wait instead of waiting
// it out. Safe to use from any thread.
class WakeSignal {
 public:
  void Raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }

  bool Raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }

  // Waits in real time until the signal is raised or `ms` have passed.
  void WaitFor(std::uint32_t ms) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return raised_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace torva
