#include "device/capture/Descriptors.h"

#include <array>

#include "base/ByteOrder.h"

namespace torva::capture {
namespace {

constexpr std::uint8_t kMaxPacket = 64;

// Configuration, interface (class HID), HID class descriptor (a 27-byte report descriptor),
// the IN endpoint, the OUT endpoint: 41 bytes.
constexpr std::array<std::uint8_t, 41> kConfiguration = {
    9,
    kDescriptorConfiguration,
    41,
    0,
    1,
    1,
    0,
    0x80,
    50,
    9,
    4,
    0,
    0,
    2,
    3,
    0,
    0,
    0,
    9,
    0x21,
    0x11,
    0x01,
    0,
    1,
    0x22,
    27,
    0,
    7,
    5,
    kInterruptIn,
    3,
    kMaxPacket,
    0,
    1,
    7,
    5,
    kInterruptOut,
    3,
    kMaxPacket,
    0,
    1,
};

}  // namespace

// USB 2.0, class given by the interface, one configuration, device release 1.00.
std::array<std::uint8_t, 18> DeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId) {
  std::array<std::uint8_t, 18> descriptor = {
      18, kDescriptorDevice, 0x00, 0x02, 0, 0, 0, kMaxPacket, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 1};
  PutLe16(descriptor, 8, vendorId);
  PutLe16(descriptor, 10, productId);
  return descriptor;
}

std::span<const std::uint8_t> ConfigurationDescriptor() {
  return kConfiguration;
}

}  // namespace torva::capture
