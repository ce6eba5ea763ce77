/*
 * Proves that the entries and zero bytes together account for everything after the header.
 * CheckPackageLayout sorts its copy of the entries by offset and walks them once, carrying the end
 * of the last one; each gap and the tail go to CheckZero.
 */
#include "PackageLayout.h"

#include <algorithm>
#include <string>

namespace torva::tools {
namespace {

constexpr std::uint32_t kEntryAlignment = 512;

void CheckAligned(const PackageEntry& entry) {
  // The second test catches offset 0, which is a multiple of 512 but lies in the header.
  if (entry.offset % kEntryAlignment != 0 || entry.offset < kPackageHeaderSize) {
    throw PayloadError("OTA package entry '" + entry.name + "' starts at offset " +
                       std::to_string(entry.offset) +
                       "; entries start on a 512-byte boundary after the header");
  }
}

// `where` says between what the bytes lie, for the message.
void CheckZero(std::span<const std::uint8_t> package, std::size_t begin, std::size_t end,
               const std::string& where) {
  // Needs begin <= end, or the length would wrap; the overlap test in the caller ensures it for
  // gaps.
  const auto bytes = package.subspan(begin, end - begin);
  const auto nonZero = std::find_if(bytes.begin(), bytes.end(), [](auto b) { return b != 0; });
  if (nonZero != bytes.end()) {
    throw PayloadError("the OTA package has a non-zero byte at offset " +
                       std::to_string(begin + static_cast<std::size_t>(nonZero - bytes.begin())) +
                       ", " + where + ", where it must be zero");
  }
}

}  // namespace

void CheckPackageLayout(std::span<const std::uint8_t> package, std::vector<PackageEntry> entries) {
  for (const PackageEntry& entry : entries) CheckAligned(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::size_t end = kPackageHeaderSize;
  std::string before = "the header";
  for (const PackageEntry& entry : entries) {
    if (entry.offset < end) {
      throw PayloadError("OTA package entries " + before + " and '" + entry.name + "' overlap");
    }
    CheckZero(package, end, entry.offset, "between " + before + " and '" + entry.name + "'");
    // The sum fits in 32 bits because the entry ends inside a file whose length is itself a 32-bit
    // header field.
    end = entry.offset + entry.size;
    before = "'" + entry.name + "'";
  }
  CheckZero(package, end, package.size(), "after the last entry " + before);
}

}  // namespace torva::tools
