#pragma once

#include <cstddef>
#include <cstdint>

namespace torva {

// The standard CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), continued from
// `initial`: Crc32(0, ...) is the plain CRC, and passing a previous result continues it
// over the next range. A count of 0 returns `initial`.
std::uint32_t Crc32(std::uint32_t initial, const std::uint8_t* bytes, std::size_t count);

}  // namespace torva
