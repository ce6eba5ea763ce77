#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/ByteOrder.h"
#include "device/HidPort.h"

namespace torva {

// One HID report as it goes over the wire: byte 0 is the report id (always 0), bytes 1..64
// the frame.
inline constexpr std::size_t kReportSize = 65;
// The control exchange reads the report id and 32 answer bytes.
inline constexpr std::size_t kControlInputSize = 33;
using Report = std::array<std::uint8_t, kReportSize>;

// Opcodes of the command set. A command word is A5, opcode, 5A, opcode XOR FF.
inline constexpr std::uint8_t CMD_GET_INFO = 0xE1;
inline constexpr std::uint8_t CMD_OTA_POLL = 0xE2;
inline constexpr std::uint8_t CMD_ERASE = 0xE3;
inline constexpr std::uint8_t CMD_WRITE_DATA = 0xE4;
inline constexpr std::uint8_t CMD_WRITE_FLASH = 0xE5;
inline constexpr std::uint8_t CMD_ENTER_OTA = 0xE6;

// Writes byte 0 (report id 0) and the command word into bytes 1..4; other bytes untouched.
void PutCommandWord(std::span<std::uint8_t, kReportSize> report, std::uint8_t opcode);
// True when answer bytes 2 and 4 carry `opcode` and its complement (bytes 1 and 3 are not
// examined).
bool HasResponseHeader(std::span<const std::uint8_t, kReportSize> answer, std::uint8_t opcode);

// Control exchange: the output report of all 65 bytes; the current input report of 33
// bytes, with byte 0 set to the report id 0 first.
bool ControlSend(HidPort& port, HidHandle handle, const Report& out);
bool ControlReceive(HidPort& port, HidHandle handle, Report& in);

// Stream exchange: write 65 bytes; read the next input report (up to 65 bytes), failing
// when none comes within `timeoutMs`.
bool StreamSend(HidPort& port, HidHandle handle, const Report& out);
bool StreamReceive(HidPort& port, HidHandle handle, Report& in, std::uint32_t timeoutMs);
// Stream exchange: reads and throws away the input reports already queued for the stream
// reads, each read waiting at most `waitMs`, until one brings none or `most` have been thrown
// away. How many it threw away; the read that found none leaves no failure cause.
std::size_t StreamDiscardQueued(HidPort& port, HidHandle handle, std::uint32_t waitMs,
                                std::size_t most);

}  // namespace torva
