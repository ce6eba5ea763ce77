#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>

namespace torva::testing {

// zlib's CRC-32: an implementation apart from the engine's, for the tests to hold the
// engine's checksums, the payloads and the device model against.
inline std::uint32_t ZlibCrc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace torva::testing
