#include "core/UpdateFirmwareDlg.h"

namespace torva {
namespace {

constexpr std::int32_t kShutdownStepMs = 100;
constexpr std::int32_t kPromptStepMs = 1;
// The wait goes on while the count is below this: at most 21 steps of 100 ms (2,100 ms).
constexpr std::int32_t kShutdownBoundMs = 2100;

// Waits for one loop to end and joins its thread. A loop still running after the wait is
// left where it stands (there is no safe way to end a thread by force): its thread is
// detached and true is returned so that the caller keeps everything it can touch alive.
// A thread already joined or detached, or never started, is not waited for again.
bool StopLoop(CUpdateFirmwareDlg& dialog, CUpdateFirmwareDlg::ShutdownWait wait,
              std::unique_ptr<std::thread>& owner, const std::atomic<std::thread*>& pointer) {
  if (!owner || !owner->joinable()) return false;
  const bool spin = wait == CUpdateFirmwareDlg::ShutdownWait::kSpinSteps;
  const std::int32_t step = spin ? kShutdownStepMs : kPromptStepMs;
  for (std::int32_t waited = 0; pointer.load() != nullptr && waited < kShutdownBoundMs;
       waited += step) {
    if (spin) {
      dialog.SpinWait(step);
    } else {
      dialog.Time().Sleep(static_cast<std::uint32_t>(step));
    }
  }
  if (pointer.load() == nullptr) {
    owner->join();
    return false;
  }
  owner->detach();
  return true;
}

}  // namespace

void CUpdateFirmwareDlg::OnClose(ShutdownWait wait) {
  m_closing.store(true);
  m_bStartUpdate.store(0);
  m_bMonitorRun.store(0);
  m_bWorkerRun.store(0);
  // After the flags, so that a loop woken now finds them clear and ends.
  m_loopWake.Raise();
  if (StopLoop(*this, wait, m_monitorThread, m_pMonitorThread)) m_leftThreadRunning = true;
  if (StopLoop(*this, wait, m_workerThread, m_pWorkerThread)) m_leftThreadRunning = true;
}

void CUpdateFirmwareDlg::SpinWait(std::int32_t milliseconds) {
  const std::uint32_t start = m_clock.TickCount();
  // The signed difference stays right across the wrap of the 32-bit count.
  while (static_cast<std::int32_t>(m_clock.TickCount() - start) < milliseconds) {
  }
}

}  // namespace torva
