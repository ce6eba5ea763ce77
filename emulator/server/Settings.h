#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/DeviceConfig.h"

namespace torva::emu {

// A number written in decimal or in hexadecimal with 0x; nullopt unless it fits 32 bits.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// Sets one fault switch by its name ("fail-send", "idle", ...); an empty result, or the
// reason the setting was refused.
std::string ApplyFault(Faults& faults, std::string_view name, std::string_view value);

// The fault switches with their values, one "name value" pair to a line.
std::string DescribeFaults(const Faults& faults);

// The names and meaning of the fault switches, for --help and the help command.
extern const char* const kFaultHelp;

}  // namespace torva::emu
