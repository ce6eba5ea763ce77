#pragma once

#include <chrono>
#include <cstdint>

namespace torva {

// What ends a removal watcher's wait: a signal that one thread raises and the watcher's
// thread waits on beside its source of notices. An eventfd on Linux, a manual-reset event
// on Windows; Handle() is that object, for the system's own wait calls.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // False when the system gave no object; a watcher then does not start.
  bool Valid() const;
  void Raise();
  // Takes the signal down again, for the next watcher thread.
  void Clear();
  // Waits until the signal is raised or `wait` has passed; true when it was raised.
  bool WaitFor(std::chrono::milliseconds wait) const;
  std::intptr_t Handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

}  // namespace torva
