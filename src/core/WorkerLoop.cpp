#include "core/UpdateFirmwareDlg.h"
#include "device/DeviceRelease.h"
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
    const McuImage& image = CarriedMcuImage();
    dialog.Events().StageStarted(UpdateStage::kMicrocontroller, image.bytes.size());
    dialog.RunStageOne(image);
  } else if (dialog.m_hOtaDevice.load() != kNoDevice) {
    const OtaPackage& package = CarriedOtaPackage();
    dialog.Events().StageStarted(UpdateStage::kSocPackage, package.length);
    dialog.RunStageTwo(package.bytes.data(), package.length);
  }
  dialog.m_bStartUpdate.store(0);
}

// Drops the role handles at the end of the loop. Each names the device in m_hDevice, which
// the monitor loop's end may be releasing at the same moment; the shared release lets only
// the thread that takes the handle out of m_hDevice close it.
void ReleaseRoleHandles(CUpdateFirmwareDlg& dialog) {
  ReleaseOpenDevice(dialog, dialog.Hid(), dialog.m_hAppDevice.load());
  ReleaseOpenDevice(dialog, dialog.Hid(), dialog.m_hOtaDevice.load());
}

}  // namespace

unsigned CUpdateFirmwareDlg::UpdateWorkerLoop(CUpdateFirmwareDlg* dialog) {
  while (dialog->m_bWorkerRun.load() != 0) {
    dialog->PauseLoop(kWorkerPollMs);
    // Once a stop has been asked for nothing new starts, whatever the request says.
    if (dialog->m_bStartUpdate.load() != 0 && !dialog->Closing()) TakeStartRequest(*dialog);
  }
  ReleaseRoleHandles(*dialog);
  dialog->m_pWorkerThread.store(nullptr);
  return 1;
}

}  // namespace torva
