/*
 * Reads the two parts of a package that the device has to understand: the fixed-size header with
 * its entry table, and the version in the descriptor. ParseHeader turns down a header whose
 * entries could not be pulled, while a wrong header CRC does not stop it; the stated value is
 * handed back for comparison with ComputedHeaderCrc. VersionCode is independent of both and works
 * on the descriptor's text.
 */
#include "PackageLayout.h"

#include <algorithm>
#include <cctype>

#include "base/Crc32.h"
#include "device/Framing.h"

namespace torva::emu {
namespace {

constexpr std::string_view kMagic = "ACTTEST0";
constexpr std::size_t kCrcField = 8;
constexpr std::size_t kCountField = 12;
constexpr std::size_t kLengthField = 20;
constexpr std::size_t kTableStart = 32;
constexpr std::size_t kEntrySize = 32;
// (512 - 32) / 32 = 15 entries fit behind the table's start.
constexpr std::size_t kMaxEntries = (kPackageHeaderSize - kTableStart) / kEntrySize;
constexpr std::size_t kNameSize = 16;

PackageEntry ReadEntry(std::span<const std::uint8_t> bytes) {
  PackageEntry entry;
  // A name that fills all 16 bytes has no terminating zero and is taken whole.
  const auto nameEnd = std::find(bytes.begin(), bytes.begin() + kNameSize, 0);
  entry.name.assign(bytes.begin(), nameEnd);
  entry.offset = GetLe32(bytes, 16);
  entry.size = GetLe32(bytes, 20);
  entry.crc = GetLe32(bytes, 28);
  return entry;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A bare 0x keeps base 10 and fails at the x; 0x1F gives 1 * 16 + 15 = 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : base;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps value below 2^32 before the next multiplication, so 64 bits
    // cannot overflow however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<PackageHeader> ParseHeader(std::span<const std::uint8_t, kPackageHeaderSize> header) {
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) return std::nullopt;
  const std::uint32_t count = GetLe32(header, kCountField);
  if (count > kMaxEntries) return std::nullopt;
  PackageHeader parsed;
  parsed.totalLength = GetLe32(header, kLengthField);
  parsed.headerCrc = GetLe32(header, kCrcField);
  for (std::size_t i = 0; i < count; ++i) {
    PackageEntry entry = ReadEntry(header.subspan(kTableStart + i * kEntrySize, kEntrySize));
    // Added in 64 bits: offset 0xFFFFFF00 with size 0x200 would wrap to 0x100 in 32 bits and could
    // pass the length test.
    const std::uint64_t end = std::uint64_t{entry.offset} + entry.size;
    if (entry.offset < kPackageHeaderSize || end > parsed.totalLength) return std::nullopt;
    parsed.entries.push_back(std::move(entry));
  }
  return parsed;
}

std::uint32_t ComputedHeaderCrc(std::span<const std::uint8_t, kPackageHeaderSize> header) {
  // The sum starts behind the CRC field, which could not cover itself.
  return Crc32(std::span(header).subspan(kCountField, kPackageHeaderSize - kCountField));
}

std::optional<std::uint32_t> VersionCode(std::string_view descriptor) {
  constexpr std::string_view kOpen = "<version_code>";
  constexpr std::string_view kClose = "</version_code>";
  const auto start = descriptor.find(kOpen);
  if (start == std::string_view::npos) return std::nullopt;
  const auto valueStart = start + kOpen.size();
  const auto end = descriptor.find(kClose, valueStart);
  if (end == std::string_view::npos) return std::nullopt;
  return ParseNumber(Trim(descriptor.substr(valueStart, end - valueStart)));
}

}  // namespace torva::emu
