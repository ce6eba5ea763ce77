#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Package.h"

namespace torva::tools {

// Holds a package's ota.xml against the package and returns its version_code. The code must
// be a plausible version word (major, minor and patch bytes whose hexadecimal digits read as
// the decimal version, 0x12300 for 1.23.0) that <version_name> names; <partitionsNum> must
// count the <partition> elements; and each firmware entry of `entries` (all but ota.xml
// itself) must be described by exactly one partition with the entry's size and CRC-32.
// Throws PayloadError naming the first disagreement.
std::uint32_t CheckDescriptor(std::span<const std::uint8_t> descriptor,
                              const std::vector<PackageEntry>& entries);

}  // namespace torva::tools
