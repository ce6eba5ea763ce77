#pragma once

#include <cstdint>
#include <span>

namespace torva {

// The SoC's OTA package: its bytes (read in place, never copied), length and version word.
struct OtaPackage {
  std::span<const std::uint8_t> bytes;
  std::uint32_t length;
  std::uint32_t version;
};

// The package this build carries.
const OtaPackage& CarriedOtaPackage();

}  // namespace torva
