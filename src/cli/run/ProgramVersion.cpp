/*
 * Formats version and USB id words as prefixed hexadecimal through HexWord, and joins the
 * program's version with those of the two carried payloads into the --version text.
 */
#include "cli/run/ProgramVersion.h"

#include <cstdio>

#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

constexpr int kMVersionDigits = 4;
constexpr int kSVersionDigits = 5;
constexpr int kUsbIdDigits = 4;
constexpr char kMVersionLabel[] = "M version ";
constexpr char kSVersionLabel[] = "S version ";

// "0x", then `value` in upper-case hexadecimal with at least `digits` digits.
std::string HexWord(unsigned value, int digits) {
  // The longest word, "0x" with the 8 digits of a 32-bit value and the terminating zero, takes 11
  // characters.
  char text[16];
  // The width is a minimum filled with zeros: 0x115 at 4 digits gives 0x0115, while 0x12300 would
  // keep all 5.
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

const char* const kProgramName = "torva-update";
const char* const kProgramVersion = TORVA_PROGRAM_VERSION;

std::string MVersionWord(std::uint32_t mVersion) {
  return HexWord(mVersion, kMVersionDigits);
}

std::string SVersionWord(std::uint32_t sVersion) {
  return HexWord(sVersion, kSVersionDigits);
}

std::string UsbIdWord(std::uint16_t id) {
  return HexWord(id, kUsbIdDigits);
}

std::string VersionText() {
  return std::string(kProgramName) + " " + kProgramVersion + "\n" + kMVersionLabel +
         MVersionWord(CarriedMcuImage().mVersion) + "\n" + kSVersionLabel +
         SVersionWord(CarriedOtaPackage().version) + "\n";
}

}  // namespace torva::cli
