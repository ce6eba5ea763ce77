#pragma once

#include <atomic>

#include "base/Clock.h"
#include "device/Framing.h"
#include "device/HidPort.h"

namespace torva {

// Whether the program has begun to stop: its shutdown, or a stop asked for before it (a
// signal). The engine implements it; a run over the device reads it between its exchanges.
class StopQuery {
 public:
  // Once true, stays true. A run over the device then makes no exchange after the one in
  // flight: nobody is left to act on what it would learn.
  virtual bool Closing() const = 0;

 protected:
  ~StopQuery() = default;
};

// What a protocol run over the open device may touch: the port, the device's handle (read
// afresh for every call, since the removal handler may close it at any moment), the output
// and input reports it builds and reads frames in, the clock for its waits, and whether the
// program has begun to stop.
struct DeviceLink {
  HidPort& hid;
  const std::atomic<HidHandle>& device;
  Report& out;
  Report& in;
  Clock& clock;
  const StopQuery& stop;
};

}  // namespace torva
