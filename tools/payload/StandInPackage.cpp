/*
 * Builds a complete OTA package in memory from the constants below. StandInPackage starts with a
 * zeroed buffer, writes the header and entry table, copies in the descriptor, then fills each
 * firmware entry in place. No CRC is computed for the header: the tabled values are written as
 * they stand, so they hold only while sizes, offsets, seeds and entry CRCs stay as they are.
 */
#include "StandInPackage.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "Crc.h"
#include "Descriptor.h"
#include "Package.h"
#include "Prng.h"

namespace torva::tools {
namespace {

struct EntrySpec {
  std::string_view name;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t crc;
  // Read only for firmware entries; the descriptor's bytes come from BuildDescriptor.
  std::uint64_t seed;
};

constexpr std::uint32_t kTotalLength = 0x1C4C00;
constexpr std::uint32_t kHeaderCrc = 0x9BD378D1;
constexpr std::uint32_t kBodyCrc = 0xC5AE7278;
constexpr std::array<std::uint8_t, 4> kHeaderWord16 = {0x00, 0x00, 0x00, 0x01};
constexpr std::uint32_t kVersionCode = 0x12300;

constexpr EntrySpec kDescriptorEntry = {kDescriptorName, 0x200, 0x370, 0x4BB419EA, 0};
// Offsets are multiples of 512 and leave room for the entry before. For example, 0x600 + 0x12827C
// = 0x12887C, so the next entry starts at 0x128A00 and the bytes between stay zero.
constexpr std::array<EntrySpec, 3> kFirmwareEntries = {{
    {"zephyr.bin", 0x600, 0x12827C, 0x94023E2E, 0x5A45504859520001ull},
    {"sdfs.bin", 0x128A00, 0x9AE48, 0x539F4E8C, 0x5344465300000002ull},
    {"mbrec.bin", 0x1C3A00, 0x1000, 0xCF8F3AD2, 0x4D42524543000003ull},
}};

// type, name, file_id and the entry each partition of the descriptor stands for.
struct PartitionSpec {
  std::string_view type;
  std::string_view name;
  int fileId;
  // A reference into the entry table, so the size and CRC in the descriptor come from the same
  // values as the table row.
  const EntrySpec& entry;
};

const std::array<PartitionSpec, 3> kPartitions = {{
    {"BOOT", "fw0_boot", 1, kFirmwareEntries[2]},
    {"SYSTEM", "fw0_sys", 3, kFirmwareEntries[0]},
    {"DATA", "fw0_sdfs", 4, kFirmwareEntries[1]},
}};

DescriptorContent StandInDescriptor() {
  DescriptorContent content{"ats2831_evb", "1.23.0", kVersionCode, {}};
  for (const auto& part : kPartitions) {
    content.partitions.push_back(
        {part.type, part.name, part.fileId, part.entry.name, part.entry.size, part.entry.crc});
  }
  return content;
}

// Relies on the zeroed buffer: the name is copied without a terminator, and the rest of its 16
// bytes and the four bytes before the CRC are left untouched.
void WriteEntryRow(Bytes& package, std::size_t index, const EntrySpec& entry) {
  const std::size_t row = kEntryTableOffset + index * kEntrySize;
  std::copy(entry.name.begin(), entry.name.end(), package.begin() + static_cast<long>(row));
  PutLe32(package, row + kEntryOffsetField, entry.offset);
  PutLe32(package, row + kEntrySizeField, entry.size);
  PutLe32(package, row + kEntryCrcField, entry.crc);
}

void WriteHeader(Bytes& package) {
  std::copy(kPackageMagic.begin(), kPackageMagic.end(), package.begin());
  PutLe32(package, kHeaderCrcOffset, kHeaderCrc);
  // The descriptor takes row 0 and the firmware entries follow, so the count is 1 + 3 = 4.
  PutLe32(package, kEntryCountOffset, 1 + kFirmwareEntries.size());
  std::copy(kHeaderWord16.begin(), kHeaderWord16.end(),
            package.begin() + static_cast<long>(kHeaderWord16Offset));
  PutLe32(package, kTotalLengthOffset, kTotalLength);
  PutLe32(package, kBodyCrcOffset, kBodyCrc);
  WriteEntryRow(package, 0, kDescriptorEntry);
  for (std::size_t i = 0; i < kFirmwareEntries.size(); ++i) {
    WriteEntryRow(package, i + 1, kFirmwareEntries[i]);
  }
}

// Pseudo-random bytes whose last four bytes are solved for the entry's CRC-32; the CRC of a
// message can always be set by its last 32 bits.
void WriteFirmwareEntry(Bytes& package, const EntrySpec& entry) {
  // A view into the package, so the fill writes straight to the entry's final place. The entry
  // needs at least four bytes, or size - 4 below would wrap.
  const std::span<std::uint8_t> bytes(package.data() + entry.offset, entry.size);
  Prng(entry.seed).Fill(bytes);
  std::vector<FlipChoice> choices;
  for (std::size_t bit = 0; bit < 32; ++bit) {
    // One choice for each bit of the last four bytes. Bit 13 of a 0x1000-byte entry is byte 4092 +
    // 1 = 4093 with mask 1 << 5 = 0x20.
    choices.push_back({bytes.size() - 4 + bit / 8, static_cast<std::uint8_t>(1u << (bit % 8))});
  }
  ForceCrc32(bytes, choices, entry.crc);
}

}  // namespace

Bytes StandInPackage() {
  Bytes package(kTotalLength, 0);
  WriteHeader(package);
  const Bytes descriptor =
      BuildDescriptor(StandInDescriptor(), kDescriptorEntry.size, kDescriptorEntry.crc);
  std::copy(descriptor.begin(), descriptor.end(),
            package.begin() + static_cast<long>(kDescriptorEntry.offset));
  for (const auto& entry : kFirmwareEntries) WriteFirmwareEntry(package, entry);
  return package;
}

}  // namespace torva::tools
