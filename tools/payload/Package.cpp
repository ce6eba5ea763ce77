/*
 * Accepts or rejects a whole OTA package held in memory and returns its entry list and version
 * word. CheckPackage runs the steps from the outside in: header, body CRC, entry table, layout,
 * then descriptor. Each step relies on the bounds the earlier ones proved, so the order matters. A
 * failed check throws PayloadError, and a summary comes back only when every step has passed.
 */
#include "Package.h"

#include <algorithm>

#include "Crc.h"
#include "DescriptorCheck.h"
#include "PackageLayout.h"

namespace torva::tools {
namespace {

// The size test comes first because the later reads use fixed header offsets. The CRC covers bytes
// 12 to 511, which hold the entry count, total length, body CRC and entry table, so ReadEntries
// works on checked values.
void CheckHeader(std::span<const std::uint8_t> package) {
  if (package.size() < kPackageHeaderSize) {
    throw PayloadError("the OTA package has " + std::to_string(package.size()) +
                       " bytes, fewer than its 512-byte header");
  }
  if (!std::equal(kPackageMagic.begin(), kPackageMagic.end(), package.begin())) {
    throw PayloadError("the OTA package does not start with the magic \"ACTTEST0\"");
  }
  const std::uint32_t total = GetLe32(package, kTotalLengthOffset);
  if (total != package.size()) {
    throw PayloadError("the OTA package header gives a total length of " + std::to_string(total) +
                       " bytes but the file has " + std::to_string(package.size()));
  }
  const std::uint32_t stated = GetLe32(package, kHeaderCrcOffset);
  const std::uint32_t actual =
      Crc32(package.subspan(kHeaderCrcStart, kPackageHeaderSize - kHeaderCrcStart));
  if (stated != actual) {
    throw PayloadError("the OTA package header CRC-32 is " + HexText(actual) +
                       " but the header states " + HexText(stated));
  }
}

// A row starts at 32 + index * 32, so index must stay below kMaxEntries: row 14 ends exactly at
// byte 512. A name that fills its 16 bytes has no zero terminator and is taken whole.
PackageEntry ReadEntry(std::span<const std::uint8_t> package, std::size_t index) {
  const auto entry = package.subspan(kEntryTableOffset + index * kEntrySize, kEntrySize);
  const auto name = entry.first(kEntryNameSize);
  const auto nameEnd = std::find(name.begin(), name.end(), std::uint8_t{0});
  return PackageEntry{std::string(name.begin(), nameEnd), GetLe32(entry, kEntryOffsetField),
                      GetLe32(entry, kEntrySizeField), GetLe32(entry, kEntryCrcField)};
}

void CheckEntry(std::span<const std::uint8_t> package, const PackageEntry& entry) {
  // The sum is made in 64 bits so that it cannot wrap. Offset 0xFFFFFE00 with size 0x400 gives
  // 0x100000200 here, but would give 0x200 in 32 bits and pass.
  if (std::uint64_t{entry.offset} + entry.size > package.size()) {
    throw PayloadError("OTA package entry '" + entry.name + "' (offset " +
                       std::to_string(entry.offset) + ", " + std::to_string(entry.size) +
                       " bytes) runs past the end of the file");
  }
  const std::uint32_t actual = Crc32(package.subspan(entry.offset, entry.size));
  if (actual != entry.crc) {
    throw PayloadError("OTA package entry '" + entry.name + "' has CRC-32 " + HexText(actual) +
                       " but the entry table states " + HexText(entry.crc));
  }
}

void CheckBodyCrc(std::span<const std::uint8_t> package) {
  const std::uint32_t stated = GetLe32(package, kBodyCrcOffset);
  const std::uint32_t actual = Crc32(package.subspan(kPackageHeaderSize));
  if (stated != actual) {
    throw PayloadError("the OTA package body (bytes 512 to the end) has CRC-32 " + HexText(actual) +
                       " but the header states " + HexText(stated));
  }
}

std::vector<PackageEntry> ReadEntries(std::span<const std::uint8_t> package) {
  const std::uint32_t count = GetLe32(package, kEntryCountOffset);
  // Must come before the loop, since a larger count would make ReadEntry take entry bytes for
  // table rows. The limit is (512 - 32) / 32 = 15.
  if (count > kMaxEntries) {
    throw PayloadError("the OTA package header lists " + std::to_string(count) +
                       " entries; its entry table holds at most " + std::to_string(kMaxEntries));
  }
  std::vector<PackageEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    PackageEntry entry = ReadEntry(package, i);
    if (FindEntry(entries, entry.name) != nullptr) {
      throw PayloadError("the OTA package lists entry '" + entry.name + "' twice");
    }
    CheckEntry(package, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

const PackageEntry* FindEntry(const std::vector<PackageEntry>& entries, std::string_view name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  // The pointer refers into `entries`, so it is good only while that vector lives and is not
  // changed.
  return found == entries.end() ? nullptr : &*found;
}

PackageSummary CheckPackage(std::span<const std::uint8_t> package) {
  CheckHeader(package);
  CheckBodyCrc(package);
  std::vector<PackageEntry> entries = ReadEntries(package);
  // Gets its own copy to sort, so the summary keeps the order of the entry table.
  CheckPackageLayout(package, entries);
  const PackageEntry* descriptor = FindEntry(entries, kDescriptorName);
  if (descriptor == nullptr) throw PayloadError("the OTA package has no ota.xml entry");
  // CheckEntry has already shown that the descriptor lies inside the package, so this subspan is
  // in range.
  const std::uint32_t versionWord =
      CheckDescriptor(package.subspan(descriptor->offset, descriptor->size), entries);
  return PackageSummary{std::move(entries), versionWord};
}

}  // namespace torva::tools
