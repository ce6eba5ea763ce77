#include "RemovalWatcher.h"

#include <system_error>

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
  if (thread_.joinable() && !stopAfterHandler_) return listening_;
  Stop();  // a watcher that ended by itself
  return Start();
}

// Without a stop signal the thread could never be ended, so none is started.
bool RemovalWatcher::Start() {
  if (!stop_.Valid()) return DropHandler();
  const bool opened = OpenSource();
  listening_ = opened;
  stopAfterHandler_ = false;
  try {
    thread_ = std::thread([this, opened] { Run(opened); });
  } catch (const std::system_error&) {
    if (opened) CloseSource();
    return DropHandler();
  }
  return opened;
}

bool RemovalWatcher::DropHandler() {
  std::lock_guard lock(handlerMutex_);
  handler_ = nullptr;
  return false;
}

void RemovalWatcher::Stop() {
  if (!thread_.joinable()) return;
  stop_.Raise();
  thread_.join();
  stop_.Clear();
}

void RemovalWatcher::Run(bool sourceOpen) {
  while (!stopAfterHandler_) {
    if (!sourceOpen) {
      if (stop_.WaitFor(kRetryInterval)) break;
      sourceOpen = OpenSource();
      listening_ = sourceOpen;
      // Whatever left while nobody listened was not heard: say that something may have.
      if (sourceOpen) Deliver();
      continue;
    }
    const Next next = WaitNext(stop_.Handle());
    if (next == Next::kEnd) break;
    if (next == Next::kLost) {
      CloseSource();
      sourceOpen = false;
      listening_ = false;
    } else if (next == Next::kRemoval) {
      Deliver();
    }
  }
  if (sourceOpen) CloseSource();
  listening_ = false;
  // A watcher that was stopped from its handler is finished; the next Watch or the
  // destructor joins it.
  stopAfterHandler_ = true;
}

void RemovalWatcher::Deliver() {
  std::lock_guard lock(handlerMutex_);
  const std::function<void()> handler = handler_;
  if (handler) handler();
}

}  // namespace torva
