/*
 * Subscribes to the emulated bus and turns one device's events into calls on the gadget
 * controller, from construction until the destructor unsubscribes.
 */
#include "BusPresence.h"

#include <cstdio>

namespace torva::emu {

BusPresence::BusPresence(EmulatedBus& bus, DeviceId device, GadgetController& controller)
    : bus_(bus),
      device_(device),
      controller_(controller),
      listener_(bus.Subscribe([this](const BusEvent& event) { OnEvent(event); })) {}

BusPresence::~BusPresence() {
  bus_.Unsubscribe(listener_);
}

void BusPresence::OnEvent(const BusEvent& event) {
  if (event.device != device_) return;
  if (event.kind == BusEvent::Kind::kRemoval) {
    if (!controller_.Unbind())
      std::fputs("torva-device-emu: the gadget did not leave its controller\n", stderr);
    return;
  }
  // The product id goes in before Bind, so the host enumerates the new one; if setting it fails,
  // Bind is not called.
  if (!controller_.SetProduct(event.productId) || !controller_.Bind())
    std::fputs("torva-device-emu: the gadget did not come back on its controller\n", stderr);
}

}  // namespace torva::emu
