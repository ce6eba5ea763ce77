#pragma once

#include <cstdint>
#include <functional>

#include "fakes/VirtualClock.h"

namespace torva::fuzz {

// A virtual clock that tells a checker of every wait, in order among the device calls.
// The targets run on one thread, so it never yields.
class WatchedClock final : public testing::VirtualClock {
 public:
  explicit WatchedClock(std::function<void(std::uint32_t ms)> onSleep)
      : m_onSleep(std::move(onSleep)) {
    SetYields(false);
  }

  void Sleep(std::uint32_t ms) override {
    m_onSleep(ms);
    VirtualClock::Sleep(ms);
  }

 private:
  std::function<void(std::uint32_t)> m_onSleep;
};

}  // namespace torva::fuzz
