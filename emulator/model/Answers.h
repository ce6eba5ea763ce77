#pragma once

#include <cstdint>
#include <span>

#include "device/Framing.h"

namespace torva::emu {

inline constexpr std::size_t kAnswerStart = 5;  // first field byte after the command word

// An all-zero report carrying `opcode`'s command word in bytes 1..4.
Report CommandAnswer(std::uint8_t opcode);
// True when bytes 1..4 hold a command word (A5, opcode, 5A, opcode's complement).
bool IsCommandWord(const Report& frame);
// The exact poll frame: the CMD_OTA_POLL command word and zeros in bytes 5..64.
bool IsPollFrame(const Report& frame);

}  // namespace torva::emu
