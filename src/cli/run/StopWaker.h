#pragma once

#include <atomic>
#include <thread>

#include "cli/run/UiQueue.h"
#include "device/backends/StopSignal.h"

namespace torva::cli {

// Wakes the console's main thread as soon as a stop request comes, instead of at its next
// look at the stop flag: waits on a thread of its own for `stopped` (which the signal handler
// raises) and then posts to `queue`. The engine has heard of the stop already, through the
// flag it reads itself; this is for the note and the shutdown.
class StopWaker {
 public:
  StopWaker(StopSignal& stopped, UiQueue& queue);
  // Raises `stopped` to end its thread: the run is over by then, and nothing else waits on it.
  ~StopWaker();
  StopWaker(const StopWaker&) = delete;
  StopWaker& operator=(const StopWaker&) = delete;

 private:
  StopSignal& stopped_;
  std::atomic<bool> over_{false};
  std::thread thread_;
};

}  // namespace torva::cli
