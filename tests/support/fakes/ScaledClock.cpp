/*
 * Derives both the sleeps and the tick readings from real time and one factor, so they stay in
 * step with each other; the local time is passed on unscaled.
 */
#include "fakes/ScaledClock.h"

#include <cmath>
#include <thread>

namespace torva::testing {

ScaledClock::ScaledClock(double factor) : m_factor(factor) {}

void ScaledClock::Sleep(std::uint32_t ms) {
  // The duration holds a double, so fractions survive: 25 ms at factor 10 sleeps 2.5 ms.
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / m_factor));
}

std::uint32_t ScaledClock::TickCount() {
  // Unsigned arithmetic wraps at 2^32 as the system's count does.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::floor(HighResMs())));
}

double ScaledClock::HighResMs() {
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - m_start;
  return elapsed.count() * m_factor;
}

LocalTime ScaledClock::Now() {
  return SystemClock().Now();
}

}  // namespace torva::testing
