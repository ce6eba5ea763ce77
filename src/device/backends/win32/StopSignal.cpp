#include "../StopSignal.h"

#include <windows.h>

namespace torva {
namespace {

HANDLE Event(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// Manual reset: a raised signal stays raised however many waits look at it, until Clear.
StopSignal::StopSignal()
    : handle_(reinterpret_cast<std::intptr_t>(::CreateEventA(nullptr, TRUE, FALSE, nullptr))) {}

StopSignal::~StopSignal() {
  if (Valid()) ::CloseHandle(Event(handle_));
}

bool StopSignal::Valid() const {
  return handle_ != 0;
}

void StopSignal::Raise() {
  ::SetEvent(Event(handle_));
}

void StopSignal::Clear() {
  ::ResetEvent(Event(handle_));
}

bool StopSignal::WaitFor(std::chrono::milliseconds wait) const {
  return ::WaitForSingleObject(Event(handle_), static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

}  // namespace torva
