#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "device/HidPort.h"
#include "emulator/EmulatedDevice.h"

namespace torva::emu {

struct BusEvent {
  enum class Kind : std::uint8_t { kArrival = 1, kRemoval = 2 };
  Kind kind;
  DeviceId device;
  std::uint16_t vendorId;
  std::uint16_t productId;
  std::string path;
};

// What the socket server serves: a HID layer that also tells a handle's state, a read's
// timeout from its failure, and its arrivals and removals as events. The emulated bus is
// one; a replayed capture is another.
class ServedBus : public HidPort {
 public:
  using EventListener = std::function<void(const BusEvent&)>;
  // Listener ids are never reused. When Unsubscribe returns, the listener no longer runs.
  virtual std::uint64_t Subscribe(EventListener listener) = 0;
  virtual void Unsubscribe(std::uint64_t listener) = 0;

  // What a handle stands for now, and a read that tells a timeout from a failure: the socket
  // server answers with these.
  enum class HandleState : std::uint8_t { kUnknown, kGone, kLive };
  virtual HandleState StateOf(HidHandle handle) = 0;
  virtual ReadStatus ReadReport(HidHandle handle, std::span<std::uint8_t> report,
                                std::uint32_t timeoutMs) = 0;
};

}  // namespace torva::emu
