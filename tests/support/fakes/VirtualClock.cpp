/*
 * Keeps time as a number that moves when code sleeps, reads it or advances it, not with real time.
 * Sleep adds its whole length at once, and each read adds the quantum, so with a quantum above
 * zero a loop that polls the time reaches its end.
 */
#include "fakes/VirtualClock.h"

#include <cmath>
#include <thread>
#include <utility>

namespace torva::testing {

void VirtualClock::Sleep(std::uint32_t ms) {
  std::function<void(std::uint32_t)> hook;
  bool yields = true;
  {
    std::lock_guard lock(m_lock);
    m_nowMs += ms;
    ++m_sleeps[ms];
    // Copied so that it runs without the lock and may call the clock; the time and the sleep count
    // already include this sleep.
    hook = m_sleepHook;
    yields = m_yields;
  }
  if (hook) hook(ms);
  if (yields) std::this_thread::yield();
}

double VirtualClock::Read() {
  double now = 0;
  bool yields = true;
  {
    std::lock_guard lock(m_lock);
    // Added before the value is taken: from 10 ms with a quantum of 0.5, two reads give 10.5 and
    // 11.
    m_nowMs += m_quantumMs;
    now = m_nowMs;
    yields = m_yields;
  }
  // A busy wait on this clock gives the threads it waits for a chance to run.
  if (yields) std::this_thread::yield();
  return now;
}

std::uint32_t VirtualClock::TickCount() {
  // Read takes m_lock itself, so it must finish before the lock below is taken. With a base of
  // 0xFFFFFFF0 and 32 ms elapsed the result is 16.
  const double now = Read();
  std::uint32_t base = 0;
  {
    std::lock_guard lock(m_lock);
    base = m_tickBase;
  }
  // Unsigned arithmetic wraps at 2^32 as the system's count does.
  return base + static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::floor(now)));
}

double VirtualClock::HighResMs() {
  return Read();
}

LocalTime VirtualClock::Now() {
  std::lock_guard lock(m_lock);
  return m_localTime;
}

void VirtualClock::SetQuantum(double ms) {
  std::lock_guard lock(m_lock);
  m_quantumMs = ms;
}

void VirtualClock::SetYields(bool yields) {
  std::lock_guard lock(m_lock);
  m_yields = yields;
}

void VirtualClock::SetTickBase(std::uint32_t tick) {
  std::lock_guard lock(m_lock);
  m_tickBase = tick;
}

void VirtualClock::SetNow(const LocalTime& time) {
  std::lock_guard lock(m_lock);
  m_localTime = time;
}

void VirtualClock::SetSleepHook(std::function<void(std::uint32_t ms)> hook) {
  std::lock_guard lock(m_lock);
  m_sleepHook = std::move(hook);
}

void VirtualClock::Advance(double ms) {
  std::lock_guard lock(m_lock);
  m_nowMs += ms;
}

double VirtualClock::ElapsedMs() const {
  // Unlike Read, this adds no quantum, so looking does not move the time.
  std::lock_guard lock(m_lock);
  return m_nowMs;
}

std::uint64_t VirtualClock::SleepCount(std::uint32_t ms) const {
  std::lock_guard lock(m_lock);
  const auto it = m_sleeps.find(ms);
  return it == m_sleeps.end() ? 0 : it->second;
}

}  // namespace torva::testing
