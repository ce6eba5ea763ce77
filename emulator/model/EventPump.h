#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace torva::emu {

// The bus's own thread: it runs posted tasks in time order (posting order for equal times),
// so notices reach their listeners from a thread of the bus and never from inside a call
// that a listener may be waiting on.
class EventPump {
 public:
  using Clock = std::chrono::steady_clock;

  EventPump();
  ~EventPump();  // tasks still waiting are dropped
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  void Post(std::function<void()> task) { PostAt(Clock::now(), std::move(task)); }
  void PostAt(Clock::time_point when, std::function<void()> task);
  bool OnPumpThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
  std::uint64_t posted_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace torva::emu
