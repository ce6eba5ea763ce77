#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "base/Clock.h"

namespace torva::testing {

// A clock on virtual time. Sleep advances virtual time by its argument and yields so that
// other threads move on; every read of TickCount or HighResMs advances it by a small
// quantum, so that busy waits end without costing real time. Sleeps on several threads all
// advance the one shared time. Safe to use from any thread.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(double quantumMs = 0.01) : m_quantumMs(quantumMs) {}

  void Sleep(std::uint32_t ms) override;
  std::uint32_t TickCount() override;
  double HighResMs() override;
  LocalTime Now() override;

  // Test controls.
  void SetQuantum(double ms);
  // Whether sleeps and reads yield the processor (they do unless told otherwise). A test
  // on one thread has nobody to yield to, and on a loaded machine each yield may hand the
  // processor away for a whole time slice.
  void SetYields(bool yields);
  // The tick count at virtual time 0; lets a test put the wrap of the 32-bit count near.
  void SetTickBase(std::uint32_t tick);
  void SetNow(const LocalTime& time);
  // Called on the sleeping thread after each Sleep has advanced the time, without the clock's
  // lock held; lets a test look at the state at a given poll of a loop.
  void SetSleepHook(std::function<void(std::uint32_t ms)> hook);
  // Moves virtual time on without a sleep.
  void Advance(double ms);

  // Virtual milliseconds since construction.
  double ElapsedMs() const;
  // How many times Sleep was called with `ms`, on any thread.
  std::uint64_t SleepCount(std::uint32_t ms) const;

 private:
  double Read();

  mutable std::mutex m_lock;
  double m_nowMs = 0;
  double m_quantumMs;
  bool m_yields = true;
  std::uint32_t m_tickBase = 0;
  LocalTime m_localTime;
  std::map<std::uint32_t, std::uint64_t> m_sleeps;
  std::function<void(std::uint32_t)> m_sleepHook;
};

}  // namespace torva::testing
