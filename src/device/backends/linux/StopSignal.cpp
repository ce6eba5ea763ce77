/*
 * Turns an eventfd into a stop flag that a thread can sleep on: each raise adds one to the
 * kernel's counter, and the descriptor stays readable until a clear reads it.
 */
#include "../StopSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace torva {

StopSignal::StopSignal() : handle_(::eventfd(0, EFD_CLOEXEC)) {}

StopSignal::~StopSignal() {
  if (Valid()) ::close(static_cast<int>(handle_));
}

bool StopSignal::Valid() const {
  return handle_ >= 0;
}

void StopSignal::Raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(static_cast<int>(handle_), &one, sizeof one);
}

// One read empties the counter, however many raises came before.
void StopSignal::Clear() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(static_cast<int>(handle_), &count, sizeof count);
}

bool StopSignal::WaitFor(std::chrono::milliseconds wait) const {
  pollfd entry{static_cast<int>(handle_), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace torva
