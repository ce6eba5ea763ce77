#include <gtest/gtest.h>

#include <set>

#include "Le32.h"
#include "fakes/ZlibCrc.h"
#include "payload/McuImage.h"

namespace torva {
namespace {

using testing::Le32;
using testing::ZlibCrc;

TEST(PayloadMcuImage, HasItsSizeAndMVersion) {
  const McuImage& image = CarriedMcuImage();
  EXPECT_EQ(image.bytes.size(), 32768u);
  EXPECT_EQ(image.pageChecksumBytes.size(), 256u);
  EXPECT_EQ(image.mVersion, 0x0115);
}

TEST(PayloadMcuImage, PageChecksumReadsTheTableInPageOrderLittleEndian) {
  const McuImage& image = CarriedMcuImage();
  for (std::size_t page = 0; page < kMcuPageCount; ++page) {
    EXPECT_EQ(image.PageChecksum(page), Le32(image.pageChecksumBytes, page * 4)) << page;
  }
}

#if TORVA_STAND_IN_PAYLOADS
// The emulated device answers the CRC-32 of a flashed page, so the stand-in table must hold
// exactly those; distinct pages keep a page written in the wrong place from passing.
TEST(PayloadMcuImage, StandInChecksumsAreTheCrcOfEachDistinctPage) {
  const McuImage& image = CarriedMcuImage();
  std::set<std::uint32_t> seen;
  for (std::size_t page = 0; page < kMcuPageCount; ++page) {
    EXPECT_EQ(image.PageChecksum(page), ZlibCrc(image.bytes.subspan(page * 512, 512))) << page;
    seen.insert(image.PageChecksum(page));
  }
  EXPECT_EQ(seen.size(), kMcuPageCount);
}
#endif

}  // namespace
}  // namespace torva
