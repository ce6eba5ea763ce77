#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emulator/EmulatedBus.h"

namespace torva::emu {

struct GadgetOptions {
  std::string name;    // the configfs gadget; empty: no gadget
  std::string udc;     // the USB device controller; empty: the first in /sys/class/udc
  std::string ffsDir;  // a FunctionFS mount of gadget `name` made by someone else
  // Its USB serial number string: the gadget's name when not given, none when empty.
  std::optional<std::string> serialNumber;
};

// An emulated device as a real USB device on this machine's USB device controller, beside
// the socket server. It serves until it is destroyed, and then leaves the bus.
class GadgetFrontEnd {
 public:
  virtual ~GadgetFrontEnd() = default;
};

// The device `device` of `bus` as the gadget of `options`; nullptr with `error` set when it
// cannot be made (on a system without USB gadgets, always).
std::unique_ptr<GadgetFrontEnd> StartGadget(const GadgetOptions& options, EmulatedBus& bus,
                                            DeviceId device, std::string& error);

}  // namespace torva::emu
