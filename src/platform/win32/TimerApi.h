#pragma once

#include <cstdint>

#include "base/Clock.h"

namespace torva::win32 {

// The Windows time calls the clock makes, behind an interface so that a test can hold them
// against a table: Wine's timers are Linux's and would not show what the calls change.
class TimerApi {
 public:
  virtual ~TimerApi() = default;

  // timeBeginPeriod / timeEndPeriod: true when the system took the request.
  virtual bool BeginPeriod(unsigned ms) = 0;
  virtual void EndPeriod(unsigned ms) = 0;
  // CreateWaitableTimerExW with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION; null where the system
  // has no such timers (before Windows 10 1803, and Wine 8).
  virtual void* CreateHighResolutionTimer() = 0;
  // SetWaitableTimer, due in `hundredNs` from now (relative), no period.
  virtual bool SetTimer(void* timer, std::int64_t hundredNs) = 0;
  // WaitForSingleObject without a time limit: true once the timer has fired.
  virtual bool WaitForTimer(void* timer) = 0;
  virtual void CloseTimer(void* timer) = 0;
  virtual void Sleep(unsigned ms) = 0;
  virtual std::uint32_t TimeGetTime() = 0;
  virtual std::int64_t PerformanceCounter() = 0;
  virtual std::int64_t PerformanceFrequency() = 0;
  // GetLocalTime.
  virtual LocalTime LocalTimeNow() = 0;
};

// The real calls.
TimerApi& SystemTimerApi();

}  // namespace torva::win32
