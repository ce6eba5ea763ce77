#include "update/OtaRequest.h"

#include <algorithm>
#include <cstddef>

namespace torva {
namespace {

constexpr std::size_t kSequencePos = 5;
constexpr std::size_t kOffsetPos = 9;
constexpr std::size_t kLengthPos = 13;
constexpr std::size_t kCrcPos = 1;
constexpr std::size_t kEchoedSequencePos = 5;
constexpr std::size_t kFirstPayloadPos = 9;
constexpr std::size_t kDataPayloadPos = 1;

// Copies package bytes [start, end) into `out` from `pos` on; bytes past the package's end are
// left as they are (zero).
void CopyRange(std::span<const std::uint8_t> package, std::uint64_t start, std::uint64_t end,
               Report& out, std::size_t pos) {
  end = std::min<std::uint64_t>(end, package.size());
  // Also keeps the subtraction below from going negative when the start lies past the package.
  if (start >= end) return;
  const auto first = package.begin() + static_cast<std::ptrdiff_t>(start);
  std::copy(first, first + static_cast<std::ptrdiff_t>(end - start),
            out.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace

DataRequest ParseDataRequest(const Report& answer) {
  return DataRequest{GetLe32(answer, kSequencePos), GetLe32(answer, kOffsetPos),
                     GetLe32(answer, kLengthPos)};
}

bool IsServableRequest(const DataRequest& request, std::uint32_t packageLength) {
  const std::uint64_t end = std::uint64_t{request.offset} + request.length;
  return request.length <= kMaxRequestLength && end <= packageLength;
}

std::uint32_t AnswerFrameCount(std::uint32_t length) {
  if (length == 0) return 0;
  if (length <= kFirstFramePayload) return 1;
  // Rounds up: 1536 bytes leave 1480 after the first frame, and (1480 + 63) / 64 = 24 makes 25
  // frames.
  return 1 + (length - kFirstFramePayload + kDataFramePayload - 1) / kDataFramePayload;
}

void BuildAnswerFrame(Report& out, std::span<const std::uint8_t> package,
                      const DataRequest& request, std::uint32_t crc, std::uint32_t index) {
  out.fill(0);
  if (index == 0) {
    PutLe32(out, kCrcPos, crc);
    PutLe32(out, kEchoedSequencePos, request.sequence);
    // The first frame always carries 56 bytes from the offset on, even for a shorter piece;
    // only the end of the package cuts it short.
    CopyRange(package, request.offset, std::uint64_t{request.offset} + kFirstFramePayload, out,
              kFirstPayloadPos);
    return;
  }
  const std::uint64_t start = std::uint64_t{request.offset} + kFirstFramePayload +
                              std::uint64_t{kDataFramePayload} * (index - 1);
  // Later frames stop at the request's end: for 1536 bytes, frame 24 starts 1528 bytes in and
  // carries 8.
  const std::uint64_t requestEnd = std::uint64_t{request.offset} + request.length;
  CopyRange(package, start, std::min(start + kDataFramePayload, requestEnd), out, kDataPayloadPos);
}

}  // namespace torva
