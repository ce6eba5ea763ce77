/*
 * Hands out the input from a position that never passes its end, so a value cut short is completed
 * with zeros.
 */
#include "FuzzInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace torva::fuzz {

std::uint8_t FuzzInput::U8() {
  return Exhausted() ? 0 : m_bytes[m_pos++];
}

std::uint16_t FuzzInput::U16() {
  // Read in its own statement because the operands of | have no fixed order. A lone last byte 0x34
  // gives 0x0034.
  const std::uint16_t low = U8();
  return static_cast<std::uint16_t>(low | U8() << 8);
}

std::uint32_t FuzzInput::U32() {
  const std::uint32_t low = U16();
  return low | std::uint32_t{U16()} << 16;
}

std::span<const std::uint8_t> FuzzInput::Bytes(std::size_t count) {
  const std::size_t taken = std::min(count, m_bytes.size() - m_pos);
  const auto bytes = m_bytes.subspan(m_pos, taken);
  m_pos += taken;
  return bytes;
}

void FuzzCheck(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace torva::fuzz
