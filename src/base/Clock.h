#pragma once

#include <cstdint>

#include "base/WakeSignal.h"

namespace torva {

// Local wall-clock time as the update log's time stamps show it.
struct LocalTime {
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

// The time services the engine waits and stamps with. The real one uses steady clocks;
// tests use a virtual clock so that waits of seconds cost no real time.
class Clock {
 public:
  virtual ~Clock() = default;

  // Puts the calling thread to sleep for at least `ms` milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
  // Sleeps as Sleep does, unless `wake` is raised: then a clock on real time returns at once
  // (the engine's loops wait this way between polls, so that a shutdown need not wait their
  // poll out). A clock that cannot be woken sleeps the whole time, which is only slower.
  virtual void SleepUnless(std::uint32_t ms, const WakeSignal& wake) {
    if (!wake.Raised()) Sleep(ms);
  }
  // Milliseconds since an arbitrary start, wrapping at 2^32 (the shutdown's busy wait).
  virtual std::uint32_t TickCount() = 0;
  // High-resolution monotonic time in milliseconds (the idle wait of the OTA transfer).
  virtual double HighResMs() = 0;
  // Local time of day for log time stamps.
  virtual LocalTime Now() = 0;
};

// The process-wide real clock.
Clock& SystemClock();

}  // namespace torva
