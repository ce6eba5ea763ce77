#pragma once

#include <cstdint>
#include <span>

#include "device/Framing.h"

namespace torva {

// The longest piece the OTA-mode device may ask for: 25 output reports.
inline constexpr std::uint32_t kMaxRequestLength = 1536;
// Package bytes carried by the first answer frame (after the CRC and the sequence) and by
// each frame after it.
inline constexpr std::uint32_t kFirstFramePayload = 56;
inline constexpr std::uint32_t kDataFramePayload = 64;

// A piece of the package the device asks for, as bytes 5..16 of its answer to a poll carry it.
struct DataRequest {
  std::uint32_t sequence = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

DataRequest ParseDataRequest(const Report& answer);

// True when the piece is not too long and lies inside the package. The end is computed
// without wrap-around, so an offset near 2^32 cannot pass as a small one.
bool IsServableRequest(const DataRequest& request, std::uint32_t packageLength);

// How many output reports answer a piece of `length` bytes: none for 0, one up to 56, then
// one more for every further 64 bytes or part of them.
std::uint32_t AnswerFrameCount(std::uint32_t length);

// Clears `out` and fills answer frame `index` of a servable request: frame 0 carries the CRC,
// the sequence and the first 56 package bytes from the offset on (bytes past the end of the
// package are zero); frame k carries the next 64 requested bytes, the last of them zero-filled.
void BuildAnswerFrame(Report& out, std::span<const std::uint8_t> package,
                      const DataRequest& request, std::uint32_t crc, std::uint32_t index);

}  // namespace torva
