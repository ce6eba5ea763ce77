#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "HidrawSystem.h"

namespace torva {

// A hidraw device is named by its sysfs path, which carries the HID device's sequence number
// (…/0003:4E96:0001.0005/hidraw/hidraw0); the kernel never gives that number out twice, so
// the path names one attachment, while /dev/hidraw0 passes to whichever device comes next.
struct HidrawAttachment {
  DeviceNumber number;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// True for an absolute path below /sys/devices that ends in hidraw/hidrawN and has no "."
// or ".." in it.
bool IsHidrawAttachmentPath(const std::string& path);
// The /dev node of such a path: /dev/hidrawN.
std::string HidrawNodeOf(const std::string& path);
// "243:0" as sysfs writes it in a device's dev file.
std::optional<DeviceNumber> ParseDeviceNumber(const std::string& text);
// The vendor and product ids from the HID_ID line of a HID device's uevent file.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseHidIds(const std::string& uevent);

}  // namespace torva
