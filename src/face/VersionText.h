#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace torva {

// The text of the version fields: the microcontroller's version from its low 16 bits, the
// SoC's from bits 8..23 ("M:V1.02  S:V3.04"). Shown by the dialog's fields and by the console's
// summary, so it is the front ends' as much as the engine's.
inline std::string FormatVersionText(std::uint32_t mVersion, std::uint32_t sVersion) {
  constexpr char kVersionTextFormat[] = "M:V%X.%02X  S:V%X.%02X";
  char text[32];
  std::snprintf(text, sizeof text, kVersionTextFormat, (mVersion >> 8) & 0xFFu, mVersion & 0xFFu,
                (sVersion >> 16) & 0xFFu, (sVersion >> 8) & 0xFFu);
  return text;
}

}  // namespace torva
