#include "../HidPortFactory.h"

#include <cstdlib>

#include "../EmulatorClientPort.h"
#include "HidApi.h"
#include "WinHidPort.h"

namespace torva {

std::unique_ptr<HidPort> MakeHidPort() {
  const char* address = std::getenv(kHidEmulatorVariable);
  if (address && *address) return std::make_unique<EmulatorClientPort>(address);
  return std::make_unique<win32::WinHidPort>(win32::SystemHidApi());
}

}  // namespace torva
