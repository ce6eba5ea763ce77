#include "HidPortFactory.h"

#include <cstdlib>

#include "EmulatorClientPort.h"
#include "HidapiPort.h"

namespace torva {

std::unique_ptr<HidPort> MakeHidPort() {
  const char* socketPath = std::getenv(kHidEmulatorVariable);
  if (socketPath && *socketPath) return std::make_unique<EmulatorClientPort>(socketPath);
  return HidapiPort::Create();
}

}  // namespace torva
