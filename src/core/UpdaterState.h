#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "device/Framing.h"
#include "device/HidPort.h"
#include "update/StageOneState.h"

namespace torva {

// The state shared by the UI, monitor and worker threads. Flags, handles and versions are
// atomics; the report buffers pass between identification (monitor thread) and the stages
// (worker thread) under m_reportLock.
struct UpdaterState {
  std::atomic<std::uint8_t> m_bMonitorRun{0};
  std::atomic<std::uint8_t> m_bWorkerRun{0};
  // Non-null while the loop runs; the loop clears it as its last act.
  std::atomic<std::thread*> m_pMonitorThread{nullptr};
  std::atomic<std::thread*> m_pWorkerThread{nullptr};

  // Written together through SetStartAndPending so that no thread sees half of the pair.
  std::atomic<std::uint8_t> m_bStartUpdate{0};
  std::atomic<std::uint8_t> m_bStageTwoPending{0};

  std::atomic<HidHandle> m_hDevice{kNoDevice};
  std::atomic<HidHandle> m_hAppDevice{kNoDevice};
  std::atomic<HidHandle> m_hOtaDevice{kNoDevice};
  // Interface path of the open device; written by the monitor thread only while no device
  // is open, read by the UI thread only while one is.
  char m_szDevicePath[256] = {};

  std::uint32_t m_bytesWritten = 0;
  std::uint32_t m_bytesRead = 0;
  Report m_outReport{};
  Report m_inReport{};
  // Held by the monitor thread while it finds and identifies a device and by the worker
  // thread while a stage runs, so the report buffers have one user at a time.
  std::mutex m_reportLock;

  std::atomic<std::uint32_t> m_reconnectWaits{0};
  std::atomic<std::uint8_t> m_bForce{0};
  StageOneState m_stageOne;
  std::atomic<std::uint32_t> m_packageVersion{0};

  // Writes the start request and the stage-two-pending flag as one step.
  void SetStartAndPending(std::uint8_t start, std::uint8_t pending);
};

}  // namespace torva
