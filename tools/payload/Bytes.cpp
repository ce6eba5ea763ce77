/*
 * Converts 32-bit numbers to and from 0x-prefixed hexadecimal text, answering malformed input with
 * nullopt instead of throwing.
 */
#include "Bytes.h"

#include <charconv>
#include <cstdio>

namespace torva::tools {

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // A value over 32 bits sets ec, and "0x12g" stops at the g, short of end.
  const auto parsed = std::from_chars(text.data() + 2, end, value, 16);
  if (parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return value;
}

std::string HexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

}  // namespace torva::tools
