#pragma once

#include "Bytes.h"

namespace torva::tools {

// The stand-in OTA package: the header and entry table of the release package value for
// value, a descriptor with its elements, and pseudo-random entry bytes with the release
// sizes and CRC-32s. Throws PayloadError if the result does not agree with every value.
Bytes StandInPackage();

}  // namespace torva::tools
