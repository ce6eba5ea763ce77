#include "platform/win32/WindowsClock.h"

namespace torva::win32 {
namespace {

constexpr unsigned kTimerResolutionMs = 1;
constexpr std::int64_t kHundredNsPerMs = 10000;

}  // namespace

WindowsClock::WindowsClock(TimerApi& api)
    : api_(api),
      periodSet_(api.BeginPeriod(kTimerResolutionMs)),
      frequency_(api.PerformanceFrequency()),
      start_(api.PerformanceCounter()) {}

WindowsClock::~WindowsClock() {
  if (periodSet_) api_.EndPeriod(kTimerResolutionMs);
}

void WindowsClock::Sleep(std::uint32_t ms) {
  if (ms != 0 && SleepOnTimer(ms)) return;
  api_.Sleep(ms);
}

bool WindowsClock::SleepOnTimer(std::uint32_t ms) {
  void* timer = api_.CreateHighResolutionTimer();
  if (timer == nullptr) return false;
  // A negative due time is relative to now.
  const bool slept = api_.SetTimer(timer, -kHundredNsPerMs * ms) && api_.WaitForTimer(timer);
  api_.CloseTimer(timer);
  return slept;
}

std::uint32_t WindowsClock::TickCount() {
  return api_.TimeGetTime();
}

double WindowsClock::HighResMs() {
  // The counter's frequency never changes while the system runs; zero only on systems
  // older than Windows XP, where the wait then simply ends at once.
  if (frequency_ <= 0) return 0.0;
  return static_cast<double>(api_.PerformanceCounter() - start_) * 1000.0 /
         static_cast<double>(frequency_);
}

LocalTime WindowsClock::Now() {
  return api_.LocalTimeNow();
}

}  // namespace torva::win32
