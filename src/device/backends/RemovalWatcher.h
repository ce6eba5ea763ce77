#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "StopSignal.h"

namespace torva {

// The removal notices of a backend: a thread that waits on a source of notices and calls
// the handler. Changing the handler from another thread waits until a running call of the
// old one has ended; the handler itself may change or stop the notices.
class RemovalWatcher {
 public:
  RemovalWatcher();
  virtual ~RemovalWatcher();
  RemovalWatcher(const RemovalWatcher&) = delete;
  RemovalWatcher& operator=(const RemovalWatcher&) = delete;

  // What HidPort::WatchRemovals does.
  bool Watch(std::function<void()> onRemoval);

 protected:
  enum class Next { kRemoval, kOther, kEnd };
  // Opens the source; false when it cannot be watched.
  virtual bool OpenSource() = 0;
  // Waits for the next notice, or for `stop` (StopSignal::Handle) to be raised (then kEnd).
  virtual Next WaitNext(std::intptr_t stop) = 0;
  virtual void CloseSource() = 0;
  // Derived classes call this in their destructor, while their source still exists.
  void Stop();

 private:
  void Run();
  bool OnWatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  std::mutex apiMutex_;      // one change of watching at a time
  std::mutex handlerMutex_;  // held while the handler runs
  std::function<void()> handler_;
  std::atomic<bool> stopAfterHandler_{false};
  std::thread thread_;
  StopSignal stop_;
};

}  // namespace torva
