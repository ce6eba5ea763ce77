#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace torva::capture {

// The descriptors a capture opens a device's record with: Wireshark knows a device's ids and
// its interface's class only from the GET_DESCRIPTOR answers it has seen, and a capture that
// starts after the device attached has none. They tell the device as it is built: one HID
// interface (0) with an interrupt IN endpoint 0x81 and an interrupt OUT endpoint 0x02 of
// 64-byte packets.
inline constexpr std::uint8_t kInterruptIn = 0x81;
inline constexpr std::uint8_t kInterruptOut = 0x02;
inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorConfiguration = 2;

std::array<std::uint8_t, 18> DeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId);
std::span<const std::uint8_t> ConfigurationDescriptor();

}  // namespace torva::capture
