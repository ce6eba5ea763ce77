#include "../HidPortFactory.h"

#include <cstdlib>

#include "../EmulatorClientPort.h"
#include "WinHidPort.h"
#include "emuwire/Socket.h"

namespace torva {

std::unique_ptr<HidPort> MakeHidPort() {
  const char* address = std::getenv(kHidEmulatorVariable);
  if (address && *address) {
    // Windows reaches the emulator over TCP only; a socket path would find no device ever.
    if (!emuwire::ParseTcpAddress(address)) return nullptr;
    return std::make_unique<EmulatorClientPort>(address);
  }
  return std::make_unique<win32::WinHidPort>(win32::SystemHidApi(), OneTimeNotice::ToStderr);
}

}  // namespace torva
