#pragma once

#include <atomic>
#include <functional>

#include "emulator/EmulatedBus.h"
#include "engine/DeviceTestSupport.h"

namespace torva::testing {

// A virtual clock that knows the monitor loop's polls by their 100 ms waits and runs a
// test's step during each, before the poll looks at anything else it reads after the wait.
class PollClock : public VirtualClock {
 public:
  using Step = std::function<void(int poll)>;

  void Sleep(std::uint32_t ms) override {
    VirtualClock::Sleep(ms);
    if (ms != kPollWaitMs) return;
    const int poll = m_polls.fetch_add(1) + 1;
    if (m_step) m_step(poll);
  }
  // Set only while no loop runs.
  void SetStep(Step step) {
    m_step = std::move(step);
    m_polls.store(0);
  }
  int Polls() const { return m_polls.load(); }

  static constexpr std::uint32_t kPollWaitMs = 100;

 private:
  Step m_step;
  std::atomic<int> m_polls{0};
};

// Runs the monitor loop on the calling thread for exactly `polls` polls, calling `atPoll`
// during the wait of each; returns the loop's result.
unsigned RunMonitorPolls(CUpdateFirmwareDlg& dialog, PollClock& clock, int polls,
                         const PollClock::Step& atPoll = {});

// A dialog over the emulated bus.
class EmulatorDialogTest : public ::testing::Test {
 protected:
  GlobalsGuard globals;
  emu::EmulatedBus bus;
  RecordingWindow window;
  PollClock clock;
  CUpdateFirmwareDlg dialog{window, bus, clock};
};

}  // namespace torva::testing
