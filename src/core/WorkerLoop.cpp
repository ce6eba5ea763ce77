#include "core/UpdateFirmwareDlg.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

constexpr std::uint32_t kWorkerPollMs = 50;

// Runs the stage the open device calls for. The report lock is taken without waiting: while
// the monitor thread holds it, a device it has just found is being identified, and the
// request stays raised for the next poll. The request is cleared before the lock is let go,
// so a request the monitor raises after its next identification is never lost.
void TakeStartRequest(CUpdateFirmwareDlg& dialog) {
  std::unique_lock lock(dialog.m_reportLock, std::try_to_lock);
  if (!lock.owns_lock() || dialog.m_bStartUpdate.load() == 0) return;
  if (dialog.m_hAppDevice.load() != kNoDevice && dialog.m_bStageTwoPending.load() == 0) {
    dialog.RunStageOne(CarriedMcuImage());
  } else if (dialog.m_hOtaDevice.load() != kNoDevice) {
    const OtaPackage& package = CarriedOtaPackage();
    dialog.RunStageTwo(package.bytes.data(), package.length);
  }
  dialog.m_bStartUpdate.store(0);
}

// Drops the role handles at the end of the loop. A role handle names the same device as
// m_hDevice; whichever thread takes that handle out of m_hDevice closes it (the monitor
// loop's end and the removal handler follow the same rule), so the device is closed once.
void ReleaseRoleHandles(CUpdateFirmwareDlg& dialog) {
  for (std::atomic<HidHandle>* role : {&dialog.m_hAppDevice, &dialog.m_hOtaDevice}) {
    const HidHandle handle = role->exchange(kNoDevice);
    if (handle == kNoDevice) continue;
    HidHandle expected = handle;
    if (dialog.m_hDevice.compare_exchange_strong(expected, kNoDevice)) dialog.Hid().Close(handle);
  }
}

}  // namespace

unsigned CUpdateFirmwareDlg::UpdateWorkerLoop(CUpdateFirmwareDlg* dialog) {
  while (dialog->m_bWorkerRun.load() != 0) {
    dialog->m_clock.Sleep(kWorkerPollMs);
    if (dialog->m_bStartUpdate.load() != 0) TakeStartRequest(*dialog);
  }
  ReleaseRoleHandles(*dialog);
  dialog->m_pWorkerThread.store(nullptr);
  return 1;
}

}  // namespace torva
