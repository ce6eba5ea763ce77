#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteOrder.h"

namespace torva::tools {

using Bytes = std::vector<std::uint8_t>;

// Raised for any payload that cannot be made or does not agree with itself; the message is
// what the build prints before it stops.
class PayloadError : public std::runtime_error {
 public:
  explicit PayloadError(const std::string& message) : std::runtime_error(message) {}
};

// Reads "0x" followed by up to eight hexadecimal digits and nothing else.
std::optional<std::uint32_t> ParseHex(std::string_view text);

// "0x" followed by lower-case hexadecimal digits, the way the package descriptor writes numbers.
std::string HexText(std::uint32_t value);

}  // namespace torva::tools
