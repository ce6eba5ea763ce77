#pragma once

#include <optional>
#include <string>

#include "HidApi.h"

namespace torva::win32 {

// The place of the USB device that a HID device node belongs to: the first of its location
// paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"), or where the system keeps none,
// its hub's instance id and its port on that hub ("USB\VID_…\5&1a2b&0&2#USB(3)"). Neither
// names the mode, so the device keeps its place when it comes back with the other product
// id. nullopt for a HID device that is not on USB (Bluetooth, virtual) and when the device
// tree cannot be read.
std::optional<std::string> UsbPlaceOf(HidApi& api, DEVINST hidNode);

}  // namespace torva::win32
