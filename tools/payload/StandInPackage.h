#pragma once

#include "Bytes.h"

namespace torva::tools {

// The stand-in OTA package: the header and entry table of the release package value for
// value, a descriptor with its elements, and pseudo-random entry bytes with the release
// sizes and CRC-32s. The header's CRCs are tabled too, so the generator's package check,
// the one release packages pass, catches a table that no longer agrees with itself.
Bytes StandInPackage();

}  // namespace torva::tools
