/*
 * Provides the process-wide clock on POSIX. Both counters read the steady clock, so a change of
 * the system's date never makes them jump; only the local time of day comes from the wall clock.
 */
#include <chrono>
#include <ctime>
#include <thread>

#include "base/Clock.h"

namespace torva {
namespace {

class SteadyClock final : public Clock {
 public:
  void Sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  void SleepUnless(std::uint32_t ms, const WakeSignal& wake) override { wake.WaitFor(ms); }

  std::uint32_t TickCount() override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeping the low 32 bits gives the same wrap at 2^32 as the system tick count.
    return static_cast<std::uint32_t>(ms.count());
  }

  // Counts from m_start, so values stay small and keep their fractions, and share no zero with
  // TickCount.
  double HighResMs() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
        .count();
  }

  LocalTime Now() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    // The _r form fills the caller's own struct, so threads asking at once share no buffer.
    localtime_r(&seconds, &local);
    // A time before 1970 leaves a negative remainder: -1 becomes 999, while 42 stays 42.
    return LocalTime{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                     static_cast<unsigned>(local.tm_sec),
                     static_cast<unsigned>((ms.count() + 1000) % 1000)};
  }

 private:
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace

Clock& SystemClock() {
  // Built on the first call, which also fixes the zero of HighResMs.
  static SteadyClock clock;
  return clock;
}

}  // namespace torva
