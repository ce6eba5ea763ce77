#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "StopSignal.h"

namespace torva {

// The removal notices of a backend: a thread that waits on a source of notices and calls
// the handler. Changing the handler from another thread waits until a running call of the
// old one has ended; the handler itself may change or stop the notices.
//
// The watcher is never deaf for good: a source that cannot be opened, or that ends, is
// opened again every kRetryInterval for as long as a handler is set. A removal that
// happened while nothing listened cannot be told apart from none, so the first notice after
// such a gap is a removal; the handler's own removal test then decides what really left.
class RemovalWatcher {
 public:
  static constexpr std::chrono::milliseconds kRetryInterval{100};

  RemovalWatcher();
  virtual ~RemovalWatcher();
  RemovalWatcher(const RemovalWatcher&) = delete;
  RemovalWatcher& operator=(const RemovalWatcher&) = delete;

  // What HidPort::WatchRemovals does: false when the source cannot be opened now (the
  // watcher keeps trying all the same).
  bool Watch(std::function<void()> onRemoval);

  // What a source's wait ended with. kLost: the source ended or failed and is opened again.
  enum class Next { kRemoval, kOther, kLost, kEnd };

 protected:
  // Opens the source; false when it cannot be watched now. Runs on the thread that calls
  // Watch or on the watcher's thread; CloseSource runs on the watcher's thread.
  virtual bool OpenSource() = 0;
  // Waits for the next notice, or for `stop` (StopSignal::Handle) to be raised (then kEnd).
  virtual Next WaitNext(std::intptr_t stop) = 0;
  virtual void CloseSource() = 0;
  // Derived classes call this in their destructor, while their source still exists.
  void Stop();

 private:
  // Starts the thread, with the source open when it can be; false when it cannot.
  bool Start();
  // Forgets the handler of a watcher that cannot start; false, for Watch to return.
  bool DropHandler();
  void Run(bool sourceOpen);
  void Deliver();
  bool OnWatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  std::mutex apiMutex_;      // one change of watching at a time
  std::mutex handlerMutex_;  // held while the handler runs
  std::function<void()> handler_;
  std::atomic<bool> stopAfterHandler_{false};
  std::atomic<bool> listening_{false};  // the source is open
  std::thread thread_;
  StopSignal stop_;
};

}  // namespace torva
