#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torva::fuzz {

// The fuzz input read front to back as the values a target asks for. Once it has run out
// every value reads as zero and every byte string as empty, so a target always ends.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : m_bytes(data, size) {}

  bool Exhausted() const { return m_pos == m_bytes.size(); }
  std::uint8_t U8();
  std::uint16_t U16();  // little-endian
  std::uint32_t U32();  // little-endian
  // Up to `count` bytes; fewer where the input ends.
  std::span<const std::uint8_t> Bytes(std::size_t count);

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

// Stops the process with `what` when `holds` is false: the target found an input that
// breaks an invariant. The fuzzer keeps that input; the replay reports it.
void FuzzCheck(bool holds, const char* what);

}  // namespace torva::fuzz
