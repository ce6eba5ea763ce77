#pragma once

#include <cstdint>

namespace torva {

// The USB ids of the TORVA-LX2: one vendor, and a product for each of its two modes.
inline constexpr std::uint16_t kDeviceVendorId = 0x4E96;
inline constexpr std::uint16_t kApplicationModeProductId = 1;
inline constexpr std::uint16_t kOtaModeProductId = 2;

}  // namespace torva
