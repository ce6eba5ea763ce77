#include "../HidPortFactory.h"

#include <cstdlib>

#include "../EmulatorClientPort.h"
#include "RoutedHidPort.h"
#include "device/DeviceIds.h"

namespace torva {

std::unique_ptr<HidPort> MakeHidPort() {
  const char* socketPath = std::getenv(kHidEmulatorVariable);
  if (socketPath && *socketPath) return std::make_unique<EmulatorClientPort>(socketPath);
  // libusb takes the TORVA-LX2 alone, in both modes; everything else stays with hidraw.
  return MakeLinuxHidPort(kDeviceVendorId);
}

}  // namespace torva
