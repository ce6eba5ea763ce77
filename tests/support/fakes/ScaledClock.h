#pragma once

#include <chrono>
#include <cstdint>

#include "base/Clock.h"

namespace torva::testing {

// Real time run faster by a fixed factor: a sleep of 100 ms lasts 100 / factor ms, and the
// tick counts advance factor times as fast. Unlike the virtual clock, the loops still take
// turns in real time with the emulated bus and its removal and re-attach notices, which
// keep real time; only the engine's own waits are shortened. Safe to use from any thread.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor);

  void Sleep(std::uint32_t ms) override;
  std::uint32_t TickCount() override;
  double HighResMs() override;
  LocalTime Now() override;

 private:
  const double m_factor;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace torva::testing
