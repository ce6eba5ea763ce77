#include "RemovalWatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace torva {

RemovalWatcher::RemovalWatcher() : stopFd_(::eventfd(0, EFD_CLOEXEC)) {}

RemovalWatcher::~RemovalWatcher() {
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool RemovalWatcher::Watch(std::function<void()> onRemoval) {
  if (OnWatcherThread()) {
    // Called from the handler, which holds handlerMutex_: nothing else can be running it.
    stopAfterHandler_ = !onRemoval;
    handler_ = std::move(onRemoval);
    return true;
  }
  std::lock_guard api(apiMutex_);
  {
    std::lock_guard lock(handlerMutex_);
    handler_ = onRemoval;
  }
  if (!onRemoval) {
    Stop();
    return true;
  }
  if (thread_.joinable() && !stopAfterHandler_) return true;
  Stop();  // a watcher that ended by itself
  if (stopFd_ < 0 || !OpenSource()) {
    std::lock_guard lock(handlerMutex_);
    handler_ = nullptr;
    return false;
  }
  stopAfterHandler_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RemovalWatcher::Stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(stopFd_, &count, sizeof count);
  CloseSource();
}

void RemovalWatcher::Run() {
  for (;;) {
    const Next next = WaitNext(stopFd_);
    if (next == Next::kEnd) break;
    if (next == Next::kRemoval) {
      std::lock_guard lock(handlerMutex_);
      const std::function<void()> handler = handler_;
      if (handler) handler();
    }
    if (stopAfterHandler_) break;
  }
  // A watcher whose source ended (or that was stopped from its handler) is finished; the
  // next Watch or the destructor joins it.
  stopAfterHandler_ = true;
}

}  // namespace torva
