#pragma once

#include <cstdint>
#include <string>

namespace torva::cli {

// This program's name and version, as the build sets them.
extern const char* const kProgramName;
extern const char* const kProgramVersion;

// Version words as the device's documents write them: "0x0115" (M), "0x12300" (S).
std::string MVersionWord(std::uint32_t mVersion);
std::string SVersionWord(std::uint32_t sVersion);
// A USB product or vendor id: "0x0001".
std::string UsbIdWord(std::uint16_t id);

// What --version prints: the program's version, then the carried M and S versions, one line
// each.
std::string VersionText();

}  // namespace torva::cli
