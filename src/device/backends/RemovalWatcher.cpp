#include "RemovalWatcher.h"

namespace torva {

RemovalWatcher::RemovalWatcher() = default;

RemovalWatcher::~RemovalWatcher() = default;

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
  if (!stop_.Valid() || !OpenSource()) {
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
  stop_.Raise();
  thread_.join();
  stop_.Clear();
  CloseSource();
}

void RemovalWatcher::Run() {
  for (;;) {
    const Next next = WaitNext(stop_.Handle());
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
