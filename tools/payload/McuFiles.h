#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Bytes.h"

namespace torva::tools {

inline constexpr std::size_t kMcuImageSize = 32768;
inline constexpr std::size_t kMcuPageSize = 512;
inline constexpr std::size_t kMcuPageCount = kMcuImageSize / kMcuPageSize;
inline constexpr std::size_t kPageChecksumFileSize = kMcuPageCount * 4;
// The M version the stand-in image carries unless the build gives another.
inline constexpr std::uint16_t kStandInMcuVersion = 0x0115;

// Deterministic pseudo-random bytes standing in for the enciphered application image.
Bytes StandInMcuImage();

// Entry p is the standard CRC-32 of page p, little-endian: what the emulated device answers
// after flashing that page. The release table comes from the firmware's makers instead.
Bytes PageChecksumTable(std::span<const std::uint8_t> image);

// Throws PayloadError unless the image and the checksum table have their exact sizes.
void CheckMcuFiles(std::span<const std::uint8_t> image, std::span<const std::uint8_t> checksums);

}  // namespace torva::tools
