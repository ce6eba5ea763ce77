#include "base/Crc32.h"

#include <array>

namespace torva {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// CRC-32 remainders of the 16 nibble values: four bits a step keeps the table at 64 bytes.
constexpr std::array<std::uint32_t, 16> MakeNibbleTable() {
  std::array<std::uint32_t, 16> table{};
  for (std::uint32_t n = 0; n < 16; ++n) {
    std::uint32_t r = n;
    for (int bit = 0; bit < 4; ++bit) r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
    table[n] = r;
  }
  return table;
}

constexpr auto kNibbleTable = MakeNibbleTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t initial) {
  std::uint32_t crc = ~initial;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    crc = (crc >> 4) ^ kNibbleTable[crc & 0x0Fu];  // low nibble first
    crc = (crc >> 4) ^ kNibbleTable[crc & 0x0Fu];
  }
  return ~crc;
}

}  // namespace torva
