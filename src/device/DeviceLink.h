#pragma once

#include <atomic>

#include "base/Clock.h"
#include "device/Framing.h"
#include "device/HidPort.h"

namespace torva {

// What a protocol run over the open device may touch: the port, the device's handle (read
// afresh for every call, since the removal handler may close it at any moment), the output
// and input reports it builds and reads frames in, and the clock for its waits.
struct DeviceLink {
  HidPort& hid;
  const std::atomic<HidHandle>& device;
  Report& out;
  Report& in;
  Clock& clock;
};

}  // namespace torva
