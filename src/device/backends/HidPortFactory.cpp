/*
 * Picks the HID backend from the environment on each call; a variable set to nothing counts as
 * unset.
 */
#include "HidPortFactory.h"

#include <cstdlib>

#include "EmulatorClientPort.h"
#include "RoutedHidPort.h"

namespace torva {

std::unique_ptr<HidPort> MakeHidPort() {
  const char* socketPath = std::getenv(kHidEmulatorVariable);
  if (socketPath && *socketPath) return std::make_unique<EmulatorClientPort>(socketPath);
  return MakeLinuxHidPort(kLibusbVendorId);
}

}  // namespace torva
