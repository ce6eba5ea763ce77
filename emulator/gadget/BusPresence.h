#pragma once

#include <cstdint>

#include "GadgetController.h"
#include "emulator/EmulatedBus.h"

namespace torva::emu {

// The emulated device's comings and goings acted out on the real bus: when it leaves the
// emulated bus (the hand-over, an unplug, a fault), the gadget leaves its controller; when it
// comes back (after the re-attach delay, or a replug), the gadget comes back under the
// product id of the mode it came back in. Runs on the bus's event thread.
class BusPresence {
 public:
  BusPresence(EmulatedBus& bus, DeviceId device, GadgetController& controller);
  ~BusPresence();
  BusPresence(const BusPresence&) = delete;
  BusPresence& operator=(const BusPresence&) = delete;

 private:
  void OnEvent(const BusEvent& event);

  EmulatedBus& bus_;
  const DeviceId device_;
  GadgetController& controller_;
  const std::uint64_t listener_;
};

}  // namespace torva::emu
