#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torva::fuzz {

// The checkers' own reading and writing of the frames' multi-byte fields, apart from the
// engine's framing helpers, so that a fault in those cannot hide in the checks as well.

inline std::uint32_t ReferenceLe32(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return std::uint32_t{bytes[pos]} | std::uint32_t{bytes[pos + 1]} << 8 |
         std::uint32_t{bytes[pos + 2]} << 16 | std::uint32_t{bytes[pos + 3]} << 24;
}

inline std::uint32_t ReferenceBe16(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return std::uint32_t{bytes[pos]} << 8 | bytes[pos + 1];
}

inline void ReferencePutLe32(std::span<std::uint8_t> bytes, std::size_t pos, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace torva::fuzz
