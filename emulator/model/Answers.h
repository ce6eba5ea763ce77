#pragma once

#include <cstdint>
#include <span>

#include "device/Framing.h"

namespace torva::emu {

// The layout of the device's frames as the model reads and writes them: byte positions in a
// 65-byte report, byte 0 the report id. Named here once, apart from the engine's frames, so
// that the model stays an independent check of what the updater sends.
// The command word: A5, the opcode, 5A, the opcode's complement.
inline constexpr std::size_t kCommandWordStart = 1;
inline constexpr std::size_t kOpcodePos = 2;
inline constexpr std::size_t kOpcodeMarkPos = 3;
inline constexpr std::size_t kOpcodeComplementPos = 4;
inline constexpr std::uint8_t kCommandMark = 0xA5;
inline constexpr std::uint8_t kOpcodeMark = 0x5A;
inline constexpr std::size_t kAnswerStart = 5;  // first field byte after the command word
// Page commands (erase, flash): the page's address, then its number or the flash flag.
inline constexpr std::size_t kPageAddressPos = kAnswerStart;
inline constexpr std::size_t kPageNumberPos = 9;
// Their answers: the erase's refusal flag, the flash's page checksum.
inline constexpr std::size_t kEraseRefusedPos = kAnswerStart;
inline constexpr std::size_t kPageChecksumPos = kAnswerStart;
// The information answer: the flash id and the versions (big-endian M version; the S version
// at 13 in application mode, at 7 in OTA mode, where no M version is told).
inline constexpr std::size_t kFlashIdPos = 5;
inline constexpr std::size_t kMVersionPos = 7;
inline constexpr std::size_t kAppSVersionPos = 13;
inline constexpr std::size_t kOtaSVersionPos = 7;
// The version offer.
inline constexpr std::size_t kOfferedVersionPos = 5;
// A data request in the answer to a poll.
inline constexpr std::size_t kRequestSequencePos = 5;
inline constexpr std::size_t kRequestOffsetPos = 9;
inline constexpr std::size_t kRequestLengthPos = 13;
// The host's answer frames: the first carries the CRC and the sequence before its data, the
// rest data from byte 1 on.
inline constexpr std::size_t kAnswerCrcPos = 1;
inline constexpr std::size_t kAnswerSequencePos = 5;
inline constexpr std::size_t kFirstAnswerDataPos = 9;
inline constexpr std::size_t kAnswerDataPos = 1;
// The completion's verdict: 0 when the package took.
inline constexpr std::size_t kCompletionStatusPos = 5;
// Stage one's data frames: 64 image bytes from byte 1 on.
inline constexpr std::size_t kChunkDataPos = 1;

// An all-zero report carrying `opcode`'s command word in bytes 1..4.
Report CommandAnswer(std::uint8_t opcode);
// True when bytes 1..4 hold a command word (A5, opcode, 5A, opcode's complement).
bool IsCommandWord(const Report& frame);
// The exact poll frame: the CMD_OTA_POLL command word and zeros in bytes 5..64.
bool IsPollFrame(const Report& frame);

}  // namespace torva::emu
