#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Package.h"

namespace torva::tools {

// The layout of the SoC vendor's packages: every entry starts on a 512-byte boundary after
// the header, no two entries share a byte, and every byte after the header that belongs to
// no entry (the padding between entries and the tail) is zero. Throws PayloadError naming
// the first entry or byte that breaks it. `entries` lie inside the package.
void CheckPackageLayout(std::span<const std::uint8_t> package, std::vector<PackageEntry> entries);

}  // namespace torva::tools
