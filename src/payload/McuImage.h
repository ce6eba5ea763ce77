#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torva {

inline constexpr std::size_t kMcuImageSize = 32768;
inline constexpr std::size_t kMcuPageCount = 64;

// The application-mode image: its bytes, the checksum the device answers for each page
// once flashed, and its M version. Read-only data linked into the program.
struct McuImage {
  std::span<const std::uint8_t, kMcuImageSize> bytes;
  // Entry p as the little-endian u32 words of the checksum table.
  std::span<const std::uint8_t, kMcuPageCount * 4> pageChecksumBytes;
  std::uint16_t mVersion;

  std::uint32_t PageChecksum(std::size_t page) const;
};

// The image this build carries.
const McuImage& CarriedMcuImage();

}  // namespace torva
