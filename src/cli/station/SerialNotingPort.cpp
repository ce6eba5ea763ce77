/*
 * Passes HID calls on to the inner port and remembers, under one mutex, the path each open handle
 * came from. When a handle's attributes match the device, that path is used to ask the inner port
 * for the serial number, which Noted still returns after the handle is closed.
 */
#include "cli/station/SerialNotingPort.h"

#include "device/DeviceIds.h"

namespace torva::cli {

std::optional<std::string> SerialNotingPort::Noted() const {
  std::lock_guard lock(mutex_);
  return noted_;
}

HidHandle SerialNotingPort::Open(const std::string& path) {
  const HidHandle handle = Inner().Open(path);
  if (handle != kNoDevice && handle != kInvalidHandle) {
    std::lock_guard lock(mutex_);
    paths_[handle] = path;
  }
  return handle;
}

// The engine reads the attributes of every interface it opens while it searches: a match is
// the device it keeps.
bool SerialNotingPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  if (!Inner().GetAttributes(handle, attributes)) return false;
  const bool ours = attributes.vendorId == kDeviceVendorId &&
                    (attributes.productId == kApplicationModeProductId ||
                     attributes.productId == kOtaModeProductId);
  std::optional<std::string> path;
  {
    std::lock_guard lock(mutex_);
    const auto found = paths_.find(handle);
    if (ours && found != paths_.end()) path = found->second;
  }
  // The serial number is asked for with the mutex released, so a slow answer does not hold up
  // Noted or another thread's call.
  if (path) {
    if (auto serial = Inner().SerialOf(*path)) {
      std::lock_guard lock(mutex_);
      noted_ = std::move(serial);
    }
  }
  return true;
}

void SerialNotingPort::Close(HidHandle handle) {
  Inner().Close(handle);
  std::lock_guard lock(mutex_);
  paths_.erase(handle);
}

}  // namespace torva::cli
