/*
 * Pins the carried OTA package to figures written out in the tests: a 512-byte header with an
 * entry table, four contents at fixed offsets, and zeros between and after them. Bytes() hands
 * each test a view of the same package, and kEntries supplies the expected places and checksums to
 * the table and gap tests. Checksums are computed by two routines, Crc32 and ZlibCrc, so an error
 * in one of them cannot hide a wrong word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "Le32.h"
#include "base/Crc32.h"
#include "fakes/ZlibCrc.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

using testing::Le32;
using testing::ZlibCrc;

constexpr std::size_t kHeaderSize = 512;
// The table starts at byte 32 and has four rows of 32 bytes, so it ends at 160; the rest of the
// header up to 512 must be zero.
constexpr std::size_t kTableEnd = 32 + 4 * 32;

struct Entry {
  const char* name;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t crc;
};

constexpr std::array<Entry, 4> kEntries = {{
    {"ota.xml", 0x200, 0x370, 0x4BB419EA},
    {"zephyr.bin", 0x600, 0x12827C, 0x94023E2E},
    {"sdfs.bin", 0x128A00, 0x9AE48, 0x539F4E8C},
    {"mbrec.bin", 0x1C3A00, 0x1000, 0xCF8F3AD2},
}};

std::span<const std::uint8_t> Bytes() {
  return CarriedOtaPackage().bytes;
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(PayloadOtaPackage, LengthAndVersionWordAgreeWithTheHeader) {
  const OtaPackage& package = CarriedOtaPackage();
  EXPECT_EQ(package.length, 1854464u);
  EXPECT_EQ(package.bytes.size(), package.length);
  EXPECT_EQ(Le32(package.bytes, 20), package.length);
  EXPECT_EQ(package.version, 0x12300u);
  // A second call must give the very same object, not an equal copy.
  EXPECT_EQ(&CarriedOtaPackage(), &package);
}

TEST(PayloadOtaPackage, HeaderFieldsAreAsReleased) {
  const auto bytes = Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ACTTEST0");
  EXPECT_EQ(Le32(bytes, 8), 0x9BD378D1u);
  EXPECT_EQ(Le32(bytes, 12), 4u);
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[16], bytes[17], bytes[18], bytes[19]}),
            (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ(Le32(bytes, 24), 0xC5AE7278u);
  EXPECT_EQ(Le32(bytes, 28), 0u);
  EXPECT_TRUE(AllZero(bytes.subspan(kTableEnd, kHeaderSize - kTableEnd)));
}

TEST(PayloadOtaPackage, HeaderAndBodyCrcsMatchTheirWords) {
  // The header's CRC starts at byte 12, past its own word at 8, but it covers the body's CRC at
  // 24, so a changed body changes both words.
  const auto header = Bytes().subspan(12, kHeaderSize - 12);
  const auto body = Bytes().subspan(kHeaderSize);
  EXPECT_EQ(body.size(), 1853952u);
  EXPECT_EQ(Crc32(header), Le32(Bytes(), 8));
  EXPECT_EQ(ZlibCrc(header), 0x9BD378D1u);
  EXPECT_EQ(Crc32(body), Le32(Bytes(), 24));
  EXPECT_EQ(ZlibCrc(body), 0xC5AE7278u);
}

TEST(PayloadOtaPackage, EntryTableListsEachEntryWithItsCrc) {
  const auto bytes = Bytes();
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    const Entry& want = kEntries[i];
    SCOPED_TRACE(want.name);
    const auto row = bytes.subspan(32 + 32 * i, 32);
    std::array<char, 16> name{};
    std::copy_n(want.name, std::char_traits<char>::length(want.name), name.begin());
    // All 16 bytes are compared, so stray bytes after a short name fail too.
    EXPECT_TRUE(std::equal(name.begin(), name.end(), row.begin()));  // NUL-filled
    EXPECT_EQ(Le32(row, 16), want.offset);
    EXPECT_EQ(Le32(row, 20), want.size);
    EXPECT_EQ(Le32(row, 24), 0u);
    EXPECT_EQ(Le32(row, 28), want.crc);
    EXPECT_EQ(want.offset % 512, 0u);
    const auto content = bytes.subspan(want.offset, want.size);
    EXPECT_EQ(Crc32(content), want.crc);
    EXPECT_EQ(ZlibCrc(content), want.crc);
  }
}

TEST(PayloadOtaPackage, GapsAndTheTailAreZero) {
  const auto bytes = Bytes();
  std::size_t end = kHeaderSize;
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    // Overlapping or unsorted entries must stop the test here, since the unsigned subtraction
    // below would wrap and take the span out of range.
    ASSERT_LE(end, entry.offset);
    EXPECT_TRUE(AllZero(bytes.subspan(end, entry.offset - end)));
    // For example, ota.xml ends at 0x200 + 0x370 = 0x570, which leaves 0x90 zero bytes before
    // zephyr.bin at 0x600.
    end = entry.offset + entry.size;
  }
  EXPECT_EQ(end, 1853952u);
  EXPECT_EQ(bytes.size() - end, 512u);
  EXPECT_TRUE(AllZero(bytes.subspan(end)));
}

}  // namespace
}  // namespace torva
