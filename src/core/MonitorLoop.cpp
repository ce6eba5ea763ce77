#include <mutex>

#include "core/DeviceRelease.h"
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/FailureCause.h"
#include "face/MessageTexts.h"
#include "log/UpdateLog.h"

namespace torva {

namespace {

constexpr std::uint32_t kPollWaitMs = 100;
// Polls without a device while stage two is pending; the poll that finds the count above
// this tells the user to give up.
constexpr std::uint32_t kReconnectLimit = 600;

constexpr char kIdentifiedDeviceName[] = "TORVA-LX2 Updater";
constexpr char kUnknownDeviceText[] = "Unknown Device !";
constexpr char kPlugOutOtaDeviceText[] = "Please plug out your device!";
constexpr char kCheckFailText[] = "Check Device Fail!";
constexpr char kCheckFailMessage[] = "Check Device Fail,please plug out and try again!";
constexpr char kCloseApplicationText[] = "Please close application!";
constexpr char kOtaIdentifiedRecord[] = "1";
constexpr char kOtaCheckFailedRecord[] = "0";

enum class Search { BuffersBusy, NothingFound, Vanished, Stopped, ApplicationMode, OtaMode };

struct SearchResult {
  Search found = Search::NothingFound;
  bool identified = false;
};

// Identifies the device open in `otaMode` and tells the events what it reported. An OTA-mode
// device answers with its S version alone; the M version shown beside it is the one read
// before the hand-over. An identification the shutdown cut short found nothing out about the
// device, so nothing is told or shown of it: the run ends as stopped, not as a device that
// failed its check.
SearchResult Identify(CUpdateFirmwareDlg& dialog, bool otaMode) {
  ClearFailureCause();
  DeviceIdentity device{otaMode, dialog.IdentifyDevice(otaMode ? 1 : 0), {}, {}, {}};
  if (!device.identified && dialog.Closing()) return {Search::Stopped};
  if (device.identified) {
    if (!otaMode) device.mVersion = g_mVersion.load();
    device.sVersion = g_sVersion.load();
  } else {
    device.cause = TakeFailureCause();
  }
  dialog.Events().DeviceIdentified(device);
  return {otaMode ? Search::OtaMode : Search::ApplicationMode, device.identified};
}

// Finds and identifies under the report lock, so that no stage touches the report buffers
// meanwhile and a start request raised now waits until identification has returned. A
// stage that still holds the lock is winding down on a device that has left; this poll then
// leaves the search to the next one instead of blocking, so the loop stays able to end.
SearchResult SearchAndIdentify(CUpdateFirmwareDlg& dialog) {
  std::unique_lock lock(dialog.m_reportLock, std::try_to_lock);
  if (!lock.owns_lock()) return {Search::BuffersBusy};
  if (!dialog.FindDevice()) return {Search::NothingFound};
  dialog.m_reconnectWaits.store(0);
  // The removal handler may have dropped the device since FindDevice returned.
  if (dialog.m_hAppDevice.load() != kNoDevice) return Identify(dialog, /*otaMode=*/false);
  if (dialog.m_hOtaDevice.load() != kNoDevice) return Identify(dialog, /*otaMode=*/true);
  return {Search::Vanished};
}

std::string CurrentVersionText() {
  return CUpdateFirmwareDlg::FormatVersionText(g_mVersion.load(), g_sVersion.load());
}

void ShowApplicationModeResult(CUpdateFirmwareDlg& dialog, bool identified) {
  WindowOps& window = dialog.Window();
  if (!identified) {
    window.SetFieldText(IDC_DEVICE_VERSION, kUnknownDeviceText);
    return;
  }
  window.SetFieldText(IDC_DEVICE, kIdentifiedDeviceName);
  window.SetFieldText(IDC_DEVICE_VERSION, CurrentVersionText());
  window.EnableUpdateButton(true);
}

void ShowOtaModeResult(CUpdateFirmwareDlg& dialog, bool identified) {
  WindowOps& window = dialog.Window();
  if (!identified) {
    WriteLogLine(kUpdateLogName, kOtaCheckFailedRecord, 0);
    window.SetFieldText(IDC_DEVICE_VERSION, kCheckFailText);
    dialog.EndRun(RunOutcome::kFailed, kCheckFailMessage, kCaptionError, MB_OK);
    return;
  }
  WriteLogLine(kUpdateLogName, kOtaIdentifiedRecord, 0);
  if (dialog.m_bStageTwoPending.load() != 0) {
    window.SetFieldText(IDC_DEVICE_VERSION, CurrentVersionText());
    // Raised only now that identification has returned and the report lock is free.
    dialog.m_bStartUpdate.store(1);
    return;
  }
  window.SetFieldText(IDC_DEVICE_VERSION, "");
  window.SetFieldText(IDC_DEVICE, kPlugOutOtaDeviceText);
}

void CountReconnectWait(CUpdateFirmwareDlg& dialog) {
  if (dialog.m_bStageTwoPending.load() == 0) return;
  const std::uint32_t count = dialog.m_reconnectWaits.load();
  dialog.m_reconnectWaits.store(count + 1);
  if (count <= kReconnectLimit) return;
  dialog.m_reconnectWaits.store(0);
  WindowOps& window = dialog.Window();
  window.SetFieldText(IDC_DEVICE_VERSION, "");
  window.SetFieldText(IDC_DEVICE, kCloseApplicationText);
  dialog.EndRun(RunOutcome::kFailed, kUpdateFailedText, kCaptionUpdate, MB_ICONERROR,
                "the device did not come back in OTA mode after the hand-over");
}

// The keys are asked about now, at the poll, not remembered from an earlier moment.
void TestLogSwitch(WindowOps& window) {
  if (g_bLogEnabled.load() != 0) return;
  if (window.IsKeyDown(VK_LCONTROL) && window.IsKeyDown(VK_SPACE)) g_bLogEnabled.store(1);
}

// A removal notice can be lost (a udev monitor that hears nothing, a watch that falls
// behind), and without one a device that has gone would count as open for ever: after the
// hand-over the update would wait for a device that never comes back. So while a device is
// open and no stage runs, each poll tries its path the way the removal handler does; a path
// that no longer opens is handed to the removal handler on the UI thread, as a notice would
// be, which tests it again and drops the device. A running stage finds out by its own
// failing calls, and the check costs one open and close of the node per poll.
void CheckOpenDeviceStillThere(CUpdateFirmwareDlg& dialog) {
  if (dialog.m_bStartUpdate.load() != 0 || dialog.m_hDevice.load() == kNoDevice) return;
  HidPort& hid = dialog.Hid();
  const HidHandle probe = hid.Open(dialog.m_szDevicePath);
  if (probe != kInvalidHandle && probe != kNoDevice) {
    hid.Close(probe);
    return;
  }
  dialog.Window().PostToUiThread([&dialog] { dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0); });
}

void Poll(CUpdateFirmwareDlg& dialog) {
  const bool deviceOpen = dialog.m_hDevice.load() != kNoDevice;
  dialog.PauseLoop(kPollWaitMs);
  if (dialog.Closing()) return;
  if (deviceOpen) {
    CheckOpenDeviceStillThere(dialog);
    return;
  }
  const SearchResult result = SearchAndIdentify(dialog);
  switch (result.found) {
    case Search::BuffersBusy:
    case Search::Vanished:
    case Search::Stopped:
      return;
    case Search::ApplicationMode:
      ShowApplicationModeResult(dialog, result.identified);
      return;
    case Search::OtaMode:
      ShowOtaModeResult(dialog, result.identified);
      return;
    case Search::NothingFound:
      CountReconnectWait(dialog);
      TestLogSwitch(dialog.Window());
      return;
  }
}

}  // namespace

unsigned CUpdateFirmwareDlg::MonitorLoop(CUpdateFirmwareDlg* dialog) {
  while (dialog->m_bMonitorRun.load() != 0) Poll(*dialog);
  ReleaseOpenDevice(*dialog, dialog->m_hid, dialog->m_hDevice.load());
  dialog->m_pMonitorThread.store(nullptr);
  return 1;
}

}  // namespace torva
