/*
 * Forwards each timer call to its Windows function and turns the answer into the interface's plain
 * types: status codes into bool, LARGE_INTEGER into 64-bit integers, SYSTEMTIME into LocalTime.
 * The object keeps no state, so the caller holds the timer handle and has to close it.
 */
#include <windows.h>
// windows.h first: timeapi.h needs its types.
#include <timeapi.h>

#include "platform/win32/TimerApi.h"

namespace torva::win32 {
namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803), newer than mingw-w64 10's headers.
constexpr DWORD kHighResolutionTimer = 0x00000002;

class Win32TimerApi final : public TimerApi {
 public:
  bool BeginPeriod(unsigned ms) override { return ::timeBeginPeriod(ms) == TIMERR_NOERROR; }
  void EndPeriod(unsigned ms) override { ::timeEndPeriod(ms); }

  void* CreateHighResolutionTimer() override {
    // Without the manual-reset flag, a wait that succeeds also resets the timer.
    return ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
  }

  bool SetTimer(void* timer, std::int64_t hundredNs) override {
    LARGE_INTEGER due{};
    due.QuadPart = hundredNs;
    // The zero period makes the timer fire once, and FALSE leaves a suspended system asleep. A
    // negative due time counts from now: -10000 is 1 ms ahead.
    return ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
  }

  bool WaitForTimer(void* timer) override {
    // INFINITE rules out a timeout, so false means that the wait itself failed.
    return ::WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
  }

  void CloseTimer(void* timer) override { ::CloseHandle(timer); }
  void Sleep(unsigned ms) override { ::Sleep(ms); }
  // Wraps to zero after 2^32 ms, about 49.7 days.
  std::uint32_t TimeGetTime() override { return ::timeGetTime(); }

  std::int64_t PerformanceCounter() override {
    LARGE_INTEGER count{};
    ::QueryPerformanceCounter(&count);
    return count.QuadPart;
  }

  std::int64_t PerformanceFrequency() override {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }

  LocalTime LocalTimeNow() override {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
  }
};

}  // namespace

TimerApi& SystemTimerApi() {
  static Win32TimerApi api;
  return api;
}

}  // namespace torva::win32
