#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "device/Framing.h"

// The frames of the application-mode command set and of identification, each declared once:
// which field sits where in the 65-byte report (byte 0 is the report id). Encoders write their
// own fields and nothing else, so the rest of the buffer keeps what the previous frame left
// there: the device has always received frames that way, and the callers that rely on it say
// so. Stage two's frames (the data request, the answer frames) are in update/OtaRequest.h.
namespace torva {

// Image bytes a data frame carries.
inline constexpr std::size_t kDataFrameSize = 64;

// A page command (CMD_ERASE, CMD_WRITE_FLASH in application mode): the command word, the
// page's address and one byte that qualifies the command.
void PutPageCommand(Report& out, std::uint8_t opcode, std::uint32_t pageAddress,
                    std::uint8_t pageByte);
// The version offer of an OTA-mode device (CMD_ERASE there): the command word and the
// version of the package that stage two will serve.
void PutVersionOffer(Report& out, std::uint32_t packageVersion);
// A data frame: the report id and 64 image bytes, without a command word.
void PutDataFrame(Report& out, std::span<const std::uint8_t, kDataFrameSize> chunk);

// The answer to a version offer: accepted when byte 1 is not zero.
bool IsOfferAccepted(const Report& answer);
// The answer to CMD_GET_INFO. The flash id is big-endian; so is the M version of an
// application-mode device. The S version is little-endian, at another place in each mode.
std::uint16_t FlashIdOf(const Report& answer);
std::uint16_t MVersionOf(const Report& answer);
std::uint32_t SVersionOf(const Report& answer, bool otaMode);
// The answer to CMD_WRITE_FLASH: the checksum of the page the device flashed.
std::uint32_t PageChecksumOf(const Report& answer);
// The completion an OTA-mode device reports in answer to a poll: the status byte after the
// response header, 0 when the package was taken.
bool IsCompletionAccepted(const Report& answer);

}  // namespace torva
