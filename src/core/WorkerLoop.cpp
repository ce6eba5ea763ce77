#include "core/DeviceRelease.h"
#include "core/UpdateFirmwareDlg.h"
#include "face/MessageTexts.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

constexpr std::uint32_t kWorkerPollMs = 50;

constexpr char kMisroutedPathText[] =
    "The update was not started: the device is reached through a HID layer (hidraw, or "
    "Wine's) that sends the update's control requests on the interrupt pipe, where the "
    "device's answers come out of step.\n"
    "Let the updater open the device's USB node: install the udev rule 70-torva-lx2.rules "
    "(packaging/70-torva-lx2.rules, into /etc/udev/rules.d), and where no seat manager runs "
    "add the user to the plugdev group; then plug the device in again.";

// An update needs the control exchange to travel as control transfers: stage two serves the
// whole package through it, and stage one reprograms the microcontroller only to hand the
// device over to stage two. Where the layer sends it on the interrupt pipe, a device that
// answers there too passes identification, yet stage two's answers would come out of step,
// after stage one had already reprogrammed it. So no stage starts on such a device, and the
// run's last message tells the user how to let the updater reach it properly.
bool RefusedOnMisroutingPath(CUpdateFirmwareDlg& dialog, HidHandle device) {
  auto misroute = dialog.Hid().ControlExchangeMisroute(device);
  if (!misroute) return false;
  dialog.EndRun(RunOutcome::kFailed, kMisroutedPathText, kCaptionError, MB_OK,
                std::move(*misroute));
  return true;
}

// Runs the stage the open device calls for. The report lock is taken without waiting: while
// the monitor thread holds it, a device it has just found is being identified, and the
// request stays raised for the next poll. The request is cleared before the lock is let go,
// so a request the monitor raises after its next identification is never lost.
void TakeStartRequest(CUpdateFirmwareDlg& dialog) {
  std::unique_lock lock(dialog.m_reportLock, std::try_to_lock);
  if (!lock.owns_lock() || dialog.m_bStartUpdate.load() == 0) return;
  const HidHandle appDevice = dialog.m_hAppDevice.load();
  const HidHandle otaDevice = dialog.m_hOtaDevice.load();
  if (appDevice != kNoDevice && dialog.m_bStageTwoPending.load() == 0) {
    if (!RefusedOnMisroutingPath(dialog, appDevice)) {
      const McuImage& image = CarriedMcuImage();
      dialog.Events().StageStarted(UpdateStage::kMicrocontroller, image.bytes.size());
      dialog.RunStageOne(image);
    }
  } else if (otaDevice != kNoDevice) {
    if (!RefusedOnMisroutingPath(dialog, otaDevice)) {
      const OtaPackage& package = CarriedOtaPackage();
      dialog.Events().StageStarted(UpdateStage::kSocPackage, package.length);
      dialog.RunStageTwo(package.bytes.data(), package.length);
    }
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
