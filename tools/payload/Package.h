#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"

namespace torva::tools {

// The SoC vendor's package layout: a 512-byte header, then the entries it lists.
inline constexpr std::size_t kPackageHeaderSize = 512;
inline constexpr std::string_view kPackageMagic = "ACTTEST0";
inline constexpr std::size_t kHeaderCrcOffset = 8;
inline constexpr std::size_t kEntryCountOffset = 12;
inline constexpr std::size_t kHeaderWord16Offset = 16;
inline constexpr std::size_t kTotalLengthOffset = 20;
inline constexpr std::size_t kBodyCrcOffset = 24;
// The header CRC covers everything after its own word and the magic.
inline constexpr std::size_t kHeaderCrcStart = 12;
inline constexpr std::size_t kEntryTableOffset = 32;
inline constexpr std::size_t kEntrySize = 32;
inline constexpr std::size_t kEntryNameSize = 16;
inline constexpr std::size_t kEntryOffsetField = 16;
inline constexpr std::size_t kEntrySizeField = 20;
inline constexpr std::size_t kEntryCrcField = 28;
inline constexpr std::size_t kMaxEntries = (kPackageHeaderSize - kEntryTableOffset) / kEntrySize;
inline constexpr std::string_view kDescriptorName = "ota.xml";

struct PackageEntry {
  std::string name;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t crc;
};

struct PackageSummary {
  std::vector<PackageEntry> entries;
  // version_code from the package's ota.xml.
  std::uint32_t versionWord;
};

// Checks a package whole, the one check for release packages and the stand-in alike: the
// header (magic, total length, header CRC-32, body CRC-32), the entry table (each entry once,
// inside the file, with its CRC-32), the layout (512-byte aligned entries, zero padding and
// tail) and the ota.xml entry (a plausible version_code, partitions that agree with the
// entry table). Throws PayloadError naming the first fault.
PackageSummary CheckPackage(std::span<const std::uint8_t> package);

// The entry named `name`, or null.
const PackageEntry* FindEntry(const std::vector<PackageEntry>& entries, std::string_view name);

}  // namespace torva::tools
