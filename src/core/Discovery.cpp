#include <cstring>
#include <string>

#include "core/DeviceRelease.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/DeviceIds.h"
#include "log/UpdateLog.h"

namespace torva {

namespace {

// Begins a fresh log for every application-mode attachment.
constexpr char kStartRecord[] = "Start:";

constexpr std::size_t kPathBufferSize = sizeof(UpdaterState::m_szDevicePath);

// A path is kept only whole: one that needs more than the buffer (with its terminator) or
// holds a NUL would name another interface once stored, and the removal test would then
// open that one instead.
bool PathFitsBuffer(const std::string& path) {
  return path.size() < kPathBufferSize && path.find('\0') == std::string::npos;
}

bool IsOpenHandle(HidHandle handle) {
  return handle != kNoDevice && handle != kInvalidHandle;
}

}  // namespace

HidHandle CUpdateFirmwareDlg::OpenHidInterface(std::uint32_t index, char* pathBuffer) {
  // A fresh snapshot for every call, so an interface that arrives or leaves during a search
  // shifts the indexes the same way a new device information set would.
  const auto interfaces = m_hid.Enumerate();
  if (!interfaces || index >= interfaces->size()) return kNoDevice;
  const std::string& path = (*interfaces)[index].path;
  // Skipped rather than truncated: the caller treats it like an interface it cannot open.
  if (!PathFitsBuffer(path)) return kInvalidHandle;
  const HidHandle handle = m_hid.Open(path);
  if (pathBuffer != nullptr) std::memcpy(pathBuffer, path.c_str(), path.size() + 1);
  return handle;
}

bool CUpdateFirmwareDlg::FindDevice() {
  for (std::uint32_t index = 0;; ++index) {
    char path[kPathBufferSize] = {};
    const HidHandle handle = OpenHidInterface(index, path);
    if (handle == kNoDevice) {
      m_hDevice.store(kNoDevice);
      std::memset(m_szDevicePath, 0, sizeof m_szDevicePath);
      return false;
    }
    HidAttributes attributes;
    if (handle == kInvalidHandle || !m_hid.GetAttributes(handle, attributes)) {
      if (handle != kInvalidHandle) m_hid.Close(handle);
      continue;
    }
    const bool ours = attributes.vendorId == kDeviceVendorId;
    const bool otaMode = ours && attributes.productId == kOtaModeProductId;
    const bool applicationMode = ours && attributes.productId == kApplicationModeProductId;
    if (!otaMode && !applicationMode) {
      m_hid.Close(handle);
      continue;
    }
    // The path and the role go out before m_hDevice, so a thread that sees m_hDevice set
    // sees a complete device.
    std::memcpy(m_szDevicePath, path, sizeof m_szDevicePath);
    (otaMode ? m_hAppDevice : m_hOtaDevice).store(kNoDevice);
    (otaMode ? m_hOtaDevice : m_hAppDevice).store(handle);
    m_hDevice.store(handle);
    if (applicationMode) WriteLogLine(kUpdateLogName, kStartRecord, 1);
    return true;
  }
}

bool CUpdateFirmwareDlg::RegisterHidNotifications() {
  // Removal notices arrive on a backend thread; the handler runs on the UI thread.
  return m_hid.WatchRemovals(
      [this] { m_window.PostToUiThread([this] { OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0); }); });
}

bool CUpdateFirmwareDlg::OnDeviceChange(unsigned eventCode, std::uintptr_t) {
  if (eventCode != DBT_DEVICEREMOVECOMPLETE) return true;
  const HidHandle device = m_hDevice.load();
  if (device == kNoDevice) return true;

  // The notice does not say which interface left; our device is gone only when its path no
  // longer opens.
  const HidHandle probe = m_hid.Open(m_szDevicePath);
  if (IsOpenHandle(probe)) {
    m_hid.Close(probe);
    return true;
  }

  // After the hand-over to OTA mode only the handles go, so that the monitor loop keeps
  // waiting for the device to come back and stage two starts there.
  const bool handedOver = device == m_hAppDevice.load() && m_bStageTwoPending.load() != 0;
  ReleaseOpenDevice(*this, m_hid, device);
  if (handedOver) return true;

  SetStartAndPending(0, 0);
  m_bForce.store(0);
  m_window.EnableUpdateButton(false);
  m_window.SetFieldText(IDC_DEVICE_VERSION, "");
  m_window.SetFieldText(IDC_DEVICE, "");
  m_window.SetProgressPos(0);
  ShowCarriedVersions();
  return true;
}

}  // namespace torva
