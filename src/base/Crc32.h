#pragma once

#include <cstdint>
#include <span>

namespace torva {

// The standard CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of `bytes`, continued
// from `initial` like zlib's crc32: Crc32(bytes) is the plain CRC, and passing a previous
// result continues it over the next range. No bytes return `initial`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t initial = 0);

}  // namespace torva
