#include "core/UpdateFirmwareDlg.h"

namespace torva {
namespace {

constexpr std::int32_t kShutdownStepMs = 100;
// The wait goes on while the count is not above this, so at most 21 steps (2,100 ms).
constexpr std::int32_t kShutdownLimitMs = 2000;

// Waits for one loop to end and joins its thread. A loop still running after the wait is
// left where it stands (there is no safe way to end a thread by force): its thread is
// detached and true is returned so that the caller keeps everything it can touch alive.
// A thread already joined or detached, or never started, is not waited for again.
bool StopLoop(CUpdateFirmwareDlg& dialog, std::unique_ptr<std::thread>& owner,
              const std::atomic<std::thread*>& pointer) {
  if (!owner || !owner->joinable()) return false;
  for (std::int32_t waited = 0; pointer.load() != nullptr && waited <= kShutdownLimitMs;
       waited += kShutdownStepMs) {
    dialog.SpinWait(kShutdownStepMs);
  }
  if (pointer.load() == nullptr) {
    owner->join();
    return false;
  }
  owner->detach();
  return true;
}

}  // namespace

void CUpdateFirmwareDlg::OnClose() {
  m_closing.store(true);
  m_bStartUpdate.store(0);
  m_bMonitorRun.store(0);
  m_bWorkerRun.store(0);
  if (StopLoop(*this, m_monitorThread, m_pMonitorThread)) m_leftThreadRunning = true;
  if (StopLoop(*this, m_workerThread, m_pWorkerThread)) m_leftThreadRunning = true;
}

void CUpdateFirmwareDlg::SpinWait(std::int32_t milliseconds) {
  const std::uint32_t start = m_clock.TickCount();
  // The signed difference stays right across the wrap of the 32-bit count.
  while (static_cast<std::int32_t>(m_clock.TickCount() - start) < milliseconds) {
  }
}

}  // namespace torva
