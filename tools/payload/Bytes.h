#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace torva::tools {

using Bytes = std::vector<std::uint8_t>;

// Raised for any payload that cannot be made or does not agree with itself; the message is
// what the build prints before it stops.
class PayloadError : public std::runtime_error {
 public:
  explicit PayloadError(const std::string& message) : std::runtime_error(message) {}
};

inline std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void WriteLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Reads "0x" followed by up to eight hexadecimal digits and nothing else.
std::optional<std::uint32_t> ParseHex(std::string_view text);

// "0x" followed by lower-case hexadecimal digits, the way the package descriptor writes numbers.
std::string HexText(std::uint32_t value);

}  // namespace torva::tools
