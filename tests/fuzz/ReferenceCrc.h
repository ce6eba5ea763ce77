#pragma once

#include <cstdint>
#include <span>

namespace torva::fuzz {

// The standard CRC-32 (IEEE 802.3) a byte at a time from a 256-entry table: a second
// implementation, apart from the engine's, that the targets hold its answers against.
std::uint32_t ReferenceCrc32(std::span<const std::uint8_t> bytes);

}  // namespace torva::fuzz
