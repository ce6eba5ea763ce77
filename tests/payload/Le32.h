/*
 * Reads four bytes, lowest first, as one 32-bit word whatever the host's byte order: 00 23 01 00
 * gives 0x12300.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torva::testing {

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // All four bytes must lie within the span. Each is widened before its shift, which at 24 could
  // otherwise reach an int's sign bit.
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace torva::testing
