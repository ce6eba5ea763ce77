#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Multi-byte fields in byte buffers, for the whole tree: the device's frames (little-endian
// but for the flash id and the M version), the package's tables, USB descriptors and setup
// packets, and the emulator's wire protocol. Each reads or writes at `pos` of a buffer the
// caller owns and has sized, or adds to the end of a growing one.
namespace torva {

constexpr std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}

constexpr std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t pos) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[pos + i]} << (8 * i);
  return value;
}

constexpr std::uint16_t GetBe16(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::uint16_t>(bytes[pos] << 8 | bytes[pos + 1]);
}

constexpr void PutLe16(std::span<std::uint8_t> bytes, std::size_t pos, std::uint16_t value) {
  bytes[pos] = static_cast<std::uint8_t>(value);
  bytes[pos + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void PutLe32(std::span<std::uint8_t> bytes, std::size_t pos, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr void PutBe16(std::span<std::uint8_t> bytes, std::size_t pos, std::uint16_t value) {
  bytes[pos] = static_cast<std::uint8_t>(value >> 8);
  bytes[pos + 1] = static_cast<std::uint8_t>(value);
}

// Adds the field at the end of a buffer that grows.
inline void AppendLe16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.resize(bytes.size() + 2);
  PutLe16(bytes, bytes.size() - 2, value);
}

inline void AppendLe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  PutLe32(bytes, bytes.size() - 4, value);
}

}  // namespace torva
