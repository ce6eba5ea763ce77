/*
 * Maps the fields of command and answer frames to fixed byte positions in a report. The encoders
 * fill a caller's buffer and the readers pick single fields out of an answer; none of them checks
 * the response header, so that is left to the caller.
 */
#include "device/Frames.h"

#include <algorithm>

namespace torva {
namespace {

constexpr std::size_t kCommandFieldPos = 5;  // the first byte after the command word
constexpr std::size_t kPageBytePos = 9;
constexpr std::size_t kDataFramePos = 1;
constexpr std::size_t kAcceptanceByte = 1;
constexpr std::size_t kFlashIdPos = 5;
constexpr std::size_t kVersionPos = 7;
constexpr std::size_t kAppModeSVersionPos = 13;
constexpr std::size_t kChecksumPos = 5;
constexpr std::size_t kStatusPos = 5;
constexpr std::uint8_t kStatusAccepted = 0;

}  // namespace

void PutPageCommand(Report& out, std::uint8_t opcode, std::uint32_t pageAddress,
                    std::uint8_t pageByte) {
  PutCommandWord(out, opcode);
  // The address takes bytes 5 to 8, low byte first: 0x00012000 goes out as 00 20 01 00, just ahead
  // of the page byte.
  PutLe32(out, kCommandFieldPos, pageAddress);
  out[kPageBytePos] = pageByte;
}

void PutVersionOffer(Report& out, std::uint32_t packageVersion) {
  PutCommandWord(out, CMD_ERASE);
  PutLe32(out, kCommandFieldPos, packageVersion);
}

void PutDataFrame(Report& out, std::span<const std::uint8_t, kDataFrameSize> chunk) {
  out[0] = 0;
  // 1 + 64 bytes fill the report exactly, so this frame also overwrites any earlier command word.
  std::copy(chunk.begin(), chunk.end(), out.begin() + kDataFramePos);
}

bool IsOfferAccepted(const Report& answer) {
  return answer[kAcceptanceByte] != 0;
}

std::uint16_t FlashIdOf(const Report& answer) {
  return GetBe16(answer, kFlashIdPos);
}

std::uint16_t MVersionOf(const Report& answer) {
  return GetBe16(answer, kVersionPos);
}

std::uint32_t SVersionOf(const Report& answer, bool otaMode) {
  // In OTA mode these are bytes 7 to 10, which overlap the place MVersionOf reads.
  return GetLe32(answer, otaMode ? kVersionPos : kAppModeSVersionPos);
}

std::uint32_t PageChecksumOf(const Report& answer) {
  return GetLe32(answer, kChecksumPos);
}

bool IsCompletionAccepted(const Report& answer) {
  // Zero means success here, the reverse of IsOfferAccepted.
  return answer[kStatusPos] == kStatusAccepted;
}

}  // namespace torva
