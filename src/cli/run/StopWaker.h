#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "device/backends/StopSignal.h"

namespace torva::cli {

// Acts on each stop request as soon as it comes, instead of at the next look at the stop
// flag: waits on a thread of its own for `stopped` (which the signal handler raises, and which
// it takes down again for the next request) and then calls `onStop`, once for each time it was
// raised (requests that come together may be told once). The stop flag is the truth of how
// many requests came; this only wakes whoever should look at it now: the console's main thread
// for the note and the shutdown (the engine has heard of the stop already, through the flag it
// reads itself), or --all and --station, which pass a stop on to their runs.
class StopWaker {
 public:
  StopWaker(StopSignal& stopped, std::function<void()> onStop);
  // Raises `stopped` to end its thread: the run is over by then, and nothing else waits on it.
  // What `onStop` uses must outlive this.
  ~StopWaker();
  StopWaker(const StopWaker&) = delete;
  StopWaker& operator=(const StopWaker&) = delete;

 private:
  void Watch();

  StopSignal& stopped_;
  const std::function<void()> onStop_;
  std::atomic<bool> over_{false};
  std::thread thread_;
};

}  // namespace torva::cli
