#pragma once

#include "emulator/EmulatedBus.h"

namespace torva::emu {

// One pipe's way into the emulated device: a handle on its present attachment, opened again
// once it has left the bus and come back. Each pipe of the gadget holds its own, so a stream
// read that waits for the device's next report holds up no other pipe. Used by one thread.
class ModelPipe {
 public:
  ModelPipe(EmulatedBus& bus, DeviceId device) : bus_(bus), device_(device) {}
  ~ModelPipe();
  ModelPipe(const ModelPipe&) = delete;
  ModelPipe& operator=(const ModelPipe&) = delete;

  // The handle, or kInvalidHandle while the device is off the bus.
  HidHandle Handle();

 private:
  EmulatedBus& bus_;
  const DeviceId device_;
  HidHandle handle_ = kInvalidHandle;
};

}  // namespace torva::emu
