#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/HidPort.h"

namespace torva::cli {

// A TORVA-LX2 on the bus: where it is plugged in and in which mode.
struct PresentDevice {
  // nullopt when the HID layer cannot tell its place, which then cannot be given to --port.
  std::optional<std::string> place;
  std::uint16_t productId = 0;
  // Its USB serial number; nullopt when it has none, the HID layer cannot tell, or it was
  // not asked for.
  std::optional<std::string> serial;
  // The path of its first interface listed.
  std::string path;
  bool OtaMode() const;
};

// The TORVA-LX2s present now, one for each place even where the HID layer lists a device
// more than once (libusb and hidraw both list it on Linux), ordered by place as a person
// reads it ("1-2" before "1-10"), those without a place last. nullopt when the HID layer
// could not enumerate.
// `withSerials`: each device's serial number is read too, which asks the device itself on
// some backends (libusb): not for a look that comes again and again while units update.
std::optional<std::vector<PresentDevice>> DevicesPresent(HidPort& hid, bool withSerials = true);

// The places of `devices`, in their order; devices without one are left out.
std::vector<std::string> PlacesOf(const std::vector<PresentDevice>& devices);

// Whether `a` comes before `b` when read as a person reads numbers: runs of digits are
// compared by their value.
bool PlaceBefore(const std::string& a, const std::string& b);

}  // namespace torva::cli
