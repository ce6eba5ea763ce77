#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva {

// Where a USB device sits and which attachment it is: its bus, the chain of hub ports from
// the root hub down to it, and the address the host gave it. The address changes at every
// attachment, so a location names one attachment; bus and ports alone name the physical
// place, which outlives it.
struct UsbLocation {
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;
  std::uint8_t address = 0;

  // The place as sysfs names the device: "1-2.3" is port 3 of the hub at port 2 of bus 1.
  std::string Place() const;
  bool operator==(const UsbLocation&) const = default;
};

// One interface of an attached device, as the libusb backend names it in its paths:
// "usb:1-2.3:5:0" is interface 0 of the device at place 1-2.3 with address 5.
struct UsbInterfacePath {
  UsbLocation location;
  std::uint8_t interface = 0;
  bool operator==(const UsbInterfacePath&) const = default;
};

std::string FormatUsbPath(const UsbInterfacePath& path);
// nullopt for anything that FormatUsbPath would not have written.
std::optional<UsbInterfacePath> ParseUsbPath(const std::string& path);
// True when `path` is meant for the libusb backend, whether or not it is well formed.
bool IsUsbPath(const std::string& path);

// A place written as sysfs names it ("1-2.3"): the bus and the ports.
struct UsbPlace {
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;
};
std::optional<UsbPlace> ParseUsbPlace(const std::string& place);

}  // namespace torva
