#include "McuFiles.h"

#include <string>

#include "Crc.h"
#include "Prng.h"

namespace torva::tools {
namespace {

// The fixed seed keeps the image the same from one build to the next.
constexpr std::uint64_t kImageSeed = 0x4D43552D494D4147ull;

}  // namespace

Bytes StandInMcuImage() {
  Bytes image(kMcuImageSize);
  Prng(kImageSeed).Fill(image);
  return image;
}

Bytes PageChecksumTable(std::span<const std::uint8_t> image) {
  Bytes table(kPageChecksumFileSize);
  for (std::size_t page = 0; page < kMcuPageCount; ++page) {
    // Page 3 covers image bytes 1536 to 2047 and its CRC goes to table offset 12. The image must
    // hold all 64 pages, because subspan does not check its bounds.
    PutLe32(table, page * 4, Crc32(image.subspan(page * kMcuPageSize, kMcuPageSize)));
  }
  return table;
}

void CheckMcuFiles(std::span<const std::uint8_t> image, std::span<const std::uint8_t> checksums) {
  if (image.size() != kMcuImageSize) {
    throw PayloadError("the application image has " + std::to_string(image.size()) +
                       " bytes; it must have exactly " + std::to_string(kMcuImageSize));
  }
  if (checksums.size() != kPageChecksumFileSize) {
    throw PayloadError("the page checksum file has " + std::to_string(checksums.size()) +
                       " bytes; it must have exactly " + std::to_string(kPageChecksumFileSize) +
                       " (64 little-endian 32-bit words)");
  }
}

}  // namespace torva::tools
