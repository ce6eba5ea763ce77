/*
 * Formats version numbers and USB ids as fixed-style hexadecimal words, and joins the program's
 * version with those of the two carried images into one text.
 */
#include "cli/ProgramVersion.h"

#include <cstdio>

#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

constexpr char kMVersionFormat[] = "0x%04X";
constexpr char kSVersionFormat[] = "0x%05X";
constexpr char kUsbIdFormat[] = "0x%04X";
constexpr char kMVersionLabel[] = "M version ";
constexpr char kSVersionLabel[] = "S version ";

}  // namespace

const char* const kProgramName = "torva-update";
const char* const kProgramVersion = TORVA_PROGRAM_VERSION;

// Four digits is a minimum: 0x115 gives "0x0115", while larger values grow to eight digits, which
// still fit the buffer.
std::string MVersionWord(std::uint32_t mVersion) {
  char text[16];
  std::snprintf(text, sizeof text, kMVersionFormat, static_cast<unsigned>(mVersion));
  return text;
}

std::string SVersionWord(std::uint32_t sVersion) {
  char text[16];
  std::snprintf(text, sizeof text, kSVersionFormat, static_cast<unsigned>(sVersion));
  return text;
}

std::string UsbIdWord(std::uint16_t id) {
  // Sixteen bits never need more than four digits, so seven bytes including the terminator
  // suffice.
  char text[8];
  std::snprintf(text, sizeof text, kUsbIdFormat, static_cast<unsigned>(id));
  return text;
}

std::string VersionText() {
  return std::string(kProgramName) + " " + kProgramVersion + "\n" + kMVersionLabel +
         MVersionWord(CarriedMcuImage().mVersion) + "\n" + kSVersionLabel +
         SVersionWord(CarriedOtaPackage().version) + "\n";
}

}  // namespace torva::cli
