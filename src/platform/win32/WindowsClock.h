#pragma once

#include "base/Clock.h"
#include "platform/win32/TimerApi.h"

namespace torva::win32 {

// The clock on Windows. A plain Sleep(1) lasts a whole timer tick (up to 15.6 ms), which
// would stretch stage one's 504 pauses of 1 ms from half a second to eight; so the clock
// asks for 1 ms timer resolution for its whole life and sleeps on a high-resolution
// waitable timer where the system has one.
class WindowsClock final : public Clock {
 public:
  explicit WindowsClock(TimerApi& api);
  ~WindowsClock() override;
  WindowsClock(const WindowsClock&) = delete;
  WindowsClock& operator=(const WindowsClock&) = delete;

  void Sleep(std::uint32_t ms) override;
  // The loops' poll waits need no high-resolution timer: a wait on the signal, which the
  // 1 ms timer resolution keeps close to its time.
  void SleepUnless(std::uint32_t ms, const WakeSignal& wake) override { wake.WaitFor(ms); }
  std::uint32_t TickCount() override;
  double HighResMs() override;
  LocalTime Now() override;

 private:
  // True when the high-resolution timer carried out the whole wait.
  bool SleepOnTimer(std::uint32_t ms);

  TimerApi& api_;
  const bool periodSet_;
  const std::int64_t frequency_;
  const std::int64_t start_;
};

}  // namespace torva::win32
