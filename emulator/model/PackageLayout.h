#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torva::emu {

inline constexpr std::uint32_t kPackageHeaderSize = 512;

// One entry of the package header's table.
struct PackageEntry {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
};

struct PackageHeader {
  std::uint32_t totalLength = 0;
  std::uint32_t headerCrc = 0;  // CRC-32 of header bytes 12..511 as the header states it
  std::vector<PackageEntry> entries;
};

// Reads the header the way the device must before it can pull the entries: the magic, an
// entry table that fits the header, and entries that lie inside the stated total length.
// nullopt when the device could not go on.
std::optional<PackageHeader> ParseHeader(std::span<const std::uint8_t, kPackageHeaderSize> header);

// The CRC-32 the header's own bytes 12..511 give.
std::uint32_t ComputedHeaderCrc(std::span<const std::uint8_t, kPackageHeaderSize> header);

// The value of <version_code> in an ota.xml descriptor (hexadecimal with 0x, or decimal);
// nullopt when there is none or it is no 32-bit number.
std::optional<std::uint32_t> VersionCode(std::string_view descriptor);

}  // namespace torva::emu
