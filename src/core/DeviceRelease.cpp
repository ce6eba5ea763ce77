#include "core/DeviceRelease.h"

namespace torva {

namespace {

void ClearIfEqual(std::atomic<HidHandle>& field, HidHandle handle) {
  HidHandle expected = handle;
  field.compare_exchange_strong(expected, kNoDevice);
}

}  // namespace

bool ReleaseOpenDevice(UpdaterState& state, HidPort& hid, HidHandle handle) {
  if (handle == kNoDevice) return false;
  ClearIfEqual(state.m_hAppDevice, handle);
  ClearIfEqual(state.m_hOtaDevice, handle);
  HidHandle expected = handle;
  if (!state.m_hDevice.compare_exchange_strong(expected, kNoDevice)) return false;
  hid.Close(handle);
  return true;
}

}  // namespace torva
