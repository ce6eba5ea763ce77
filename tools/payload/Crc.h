#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Crc32.h"

namespace torva::tools {

// The engine's CRC-32 (base/Crc32.h), which the generator's checksums must agree with.
using torva::Crc32;

// One bit of freedom in a message: the byte at `position` may be XOR-ed with `mask`.
struct FlipChoice {
  std::size_t position;
  std::uint8_t mask;
};

// Applies a subset of `choices` to `message` so that its CRC-32 becomes `target`. CRC-32 is
// affine over GF(2), so the change each choice makes to the CRC does not depend on the rest
// of the message, and the subset is found by Gaussian elimination. Choices left free stay
// unapplied, which keeps the result deterministic. Throws PayloadError when the choices
// cannot reach the target.
void ForceCrc32(std::span<std::uint8_t> message, std::span<const FlipChoice> choices,
                std::uint32_t target);

}  // namespace torva::tools
