// The generator's checks refuse release files that do not agree with themselves; each case
// breaks one thing in a copy of the carried package and expects the message that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Crc.h"
#include "Descriptor.h"
#include "McuFiles.h"
#include "Package.h"
#include "Prng.h"
#include "StandInPackage.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::tools {
namespace {

using ::testing::HasSubstr;

// Start of each entry's row in the header: the table begins at byte 32 and a row takes 32 bytes.
// These rows and the offsets below repeat the layout of the carried package, so a package laid out
// differently needs new values here.
constexpr std::size_t kDescriptorRow = 32;
constexpr std::size_t kZephyrRow = 64;
constexpr std::size_t kSdfsRow = 96;
constexpr std::size_t kMbrecRow = 128;
constexpr std::size_t kDescriptorOffset = 512;
constexpr std::size_t kDescriptorSize = 880;
constexpr std::size_t kSdfsOffset = 0x128A00;
constexpr std::size_t kMbrecOffset = 0x1C3A00;
constexpr std::size_t kMbrecSize = 0x1000;

// Gives each case a writable copy of its own, so that one case's damage cannot reach the next.
Bytes CarriedCopy() {
  const auto bytes = CarriedOtaPackage().bytes;
  return Bytes(bytes.begin(), bytes.end());
}

// Covers bytes 12 to 511. The stored word lies before that range, so writing it does not change
// what it covers. Call this after the last edit to the header.
void FixHeaderCrc(Bytes& package) {
  PutLe32(package, kHeaderCrcOffset, Crc32(std::span(package).subspan(12, 500)));
}

// Restates the body's CRC-32 and then the header's, so that a case breaks only its own rule.
void FixCrcs(Bytes& package) {
  // The body's CRC-32 word lies within the range that the header's CRC-32 covers, so it has to be
  // written first. In the other order the header would no longer match, and the case would fail on
  // the wrong rule.
  PutLe32(package, kBodyCrcOffset, Crc32(std::span(package).subspan(kPackageHeaderSize)));
  FixHeaderCrc(package);
}

// Edits the descriptor and restates every CRC-32 it changes, so only its text is wrong.
void EditDescriptor(Bytes& package, const std::string& from, const std::string& to) {
  const auto start = package.begin() + kDescriptorOffset;
  std::string text(start, start + kDescriptorSize);
  // A fatal failure here leaves only this helper, not the test, but the test is still marked as
  // failed.
  ASSERT_NE(text.find(from), std::string::npos) << from;
  // Only the first occurrence is replaced, so `from` needs enough context to pick the right place.
  text.replace(text.find(from), from.size(), to);
  // The entry keeps its stated size of 880 bytes. Turning "0x12300<" into "12300<" frees two
  // bytes, which become trailing spaces; a longer replacement pushes the same number of characters
  // off the end.
  text.resize(kDescriptorSize, ' ');
  std::copy(text.begin(), text.end(), start);
  // Three checksums depend on the text, from the inside out: the entry's own in its row, then the
  // body's, then the header's, which covers the other two.
  PutLe32(package, kDescriptorRow + kEntryCrcField,
            Crc32(std::span(package).subspan(kDescriptorOffset, kDescriptorSize)));
  FixCrcs(package);
}

// Moves mbrec.bin, the last entry, `by` bytes on into the zero tail; its CRC-32 stays right.
void MoveLastEntry(Bytes& package, std::size_t by) {
  // With a move of 16 bytes the old and new places overlap, so the copy has to run from the end;
  // from the front it would overwrite bytes not yet read. `by` may be at most 512, the length of
  // the zero tail.
  const auto from = package.begin() + kMbrecOffset;
  std::copy_backward(from, from + kMbrecSize, from + kMbrecSize + by);
  // The vacated bytes are zeroed, or the case would break the rule on padding as well.
  std::fill(from, from + by, 0);
  PutLe32(package, kMbrecRow + kEntryOffsetField, kMbrecOffset + by);
  FixCrcs(package);
}

// A way to damage a good package and a part of the message that the check must then give. The text
// in `what` only labels the case in test output.
struct BrokenPackage {
  const char* what;
  std::function<void(Bytes&)> breakIt;
  const char* message;
};

// One package for each rule of the check, broken in that rule alone.
const std::vector<BrokenPackage>& BrokenPackages() {
  static const std::vector<BrokenPackage> cases = {
      {"shorter than a header", [](Bytes& p) { p.resize(300); }, "fewer than its 512-byte header"},
      {"wrong magic", [](Bytes& p) { p[7] = '1'; }, "magic \"ACTTEST0\""},
      {"one byte more than stated", [](Bytes& p) { p.push_back(0); },
       "total length of 1854464 bytes but the file has 1854465"},
      {"header byte changed", [](Bytes& p) { p[200] = 1; }, "header CRC-32"},
      {"body CRC-32 misstated",
       [](Bytes& p) {
         // Flipping the lowest bit turns 0xc5ae7278 into 0xc5ae7279. Only the header is restated
         // afterwards, because FixCrcs would put the right body value back.
         PutLe32(p, kBodyCrcOffset, GetLe32(p, kBodyCrcOffset) ^ 1);
         FixHeaderCrc(p);
       },
       "body (bytes 512 to the end) has CRC-32 0xc5ae7278 but the header states 0xc5ae7279"},
      {"too many entries",
       [](Bytes& p) {
         // Sixteen rows would end at 32 + 16 * 32 = 544, past the 512-byte header, while fifteen
         // would end exactly at 512.
         PutLe32(p, kEntryCountOffset, 16);
         FixHeaderCrc(p);
       },
       "lists 16 entries"},
      {"entry listed twice",
       [](Bytes& p) {
         // The copied row brings its offset, size and CRC-32 along, so each of the two rows is
         // still right when taken by itself.
         std::copy_n(p.begin() + kMbrecRow, kEntrySize, p.begin() + kSdfsRow);
         FixHeaderCrc(p);
       },
       "lists entry 'mbrec.bin' twice"},
      {"entry past the end",
       [](Bytes& p) {
         // In 32 bits, 1536 + 4294967295 wraps round to 1535, which would look like an end well
         // inside the file, so this case also catches a sum made too narrow.
         PutLe32(p, kZephyrRow + kEntrySizeField, 0xFFFFFFFF);
         FixHeaderCrc(p);
       },
       "'zephyr.bin' (offset 1536, 4294967295 bytes) runs past the end"},
      {"entry byte changed",
       [](Bytes& p) {
         // Body and header are restated but the entry's row is not, so the entry's own CRC-32 is
         // the one left wrong.
         p[kSdfsOffset + 5] ^= 0x40;
         FixCrcs(p);
       },
       "'sdfs.bin' has CRC-32"},
      {"entry off the 512-byte grid", [](Bytes& p) { MoveLastEntry(p, 16); },
       "'mbrec.bin' starts at offset 1849872; entries start on a 512-byte boundary"},
      {"entries overlap",
       [](Bytes& p) {
         // zephyr.bin grown over the first 512 bytes of sdfs.bin, its CRC-32 restated.
         const std::uint32_t size = kSdfsOffset + 512 - 0x600;
         // The size comes to 0x128600, so zephyr.bin now ends at 0x600 + 0x128600 = 0x128C00,
         // which is 512 bytes into sdfs.bin. No content changes, so the CRC-32 of sdfs.bin still
         // holds.
         PutLe32(p, kZephyrRow + kEntrySizeField, size);
         PutLe32(p, kZephyrRow + kEntryCrcField, Crc32(std::span(p).subspan(0x600, size)));
         FixCrcs(p);
       },
       "entries 'zephyr.bin' and 'sdfs.bin' overlap"},
      {"padding between entries not zero",
       [](Bytes& p) {
         // This is the last byte before sdfs.bin, beyond the end of zephyr.bin at 0x12887C. It
         // belongs to no entry, so restating body and header is enough.
         p[kSdfsOffset - 1] = 0x20;
         FixCrcs(p);
       },
       "non-zero byte at offset 1214975, between 'zephyr.bin' and 'sdfs.bin'"},
      {"tail not zero",
       [](Bytes& p) {
         p.back() = 0x20;
         FixCrcs(p);
       },
       "non-zero byte at offset 1854463, after the last entry 'mbrec.bin'"},
      {"no descriptor",
       [](Bytes& p) {
         // Makes the name "Ota.xml", so a match that ignored case would wrongly find the
         // descriptor. The change lies in the header alone.
         p[kDescriptorRow] = 'O';
         FixHeaderCrc(p);
       },
       "no ota.xml entry"},
      {"version code not hexadecimal", [](Bytes& p) { EditDescriptor(p, "0x12300<", "12300<"); },
       "'12300' is not a 32-bit"},
      {"version code missing",
       [](Bytes& p) { EditDescriptor(p, "version_code>0x12300</version_code", "x"); },
       "exactly one <version_code>"},
      {"version code zero", [](Bytes& p) { EditDescriptor(p, "0x12300<", "0x0<"); },
       "<version_code> 0x0 is no version word"},
      {"version code above 24 bits", [](Bytes& p) { EditDescriptor(p, "0x12300<", "0x1012300<"); },
       "<version_code> 0x1012300 is no version word"},
      {"version code with a hexadecimal digit",
       [](Bytes& p) { EditDescriptor(p, "0x12300<", "0x12a00<"); },
       "0x12a00 does not read as a decimal version"},
      {"version name disagrees", [](Bytes& p) { EditDescriptor(p, ">1.23.0<", ">1.23.1<"); },
       "<version_name> '1.23.1' does not match <version_code> 0x12300, which reads 1.23.0"},
      {"partition count disagrees",
       [](Bytes& p) { EditDescriptor(p, "<partitionsNum>3<", "<partitionsNum>4<"); },
       "<partitionsNum> says '4' but it lists 3 <partition> elements"},
      {"partition names no entry",
       [](Bytes& p) { EditDescriptor(p, ">mbrec.bin<", ">mbrec.bim<"); },
       "partition file 'mbrec.bim', which is not a firmware entry"},
      {"partition file size disagrees",
       [](Bytes& p) { EditDescriptor(p, "<file_size>0x1000<", "<file_size>0x1001<"); },
       "gives 'mbrec.bin' file_size 0x1001 but the entry table states 0x1000"},
      {"partition checksum disagrees",
       [](Bytes& p) { EditDescriptor(p, "0x539f4e8c", "0x539f4e8d"); },
       "gives 'sdfs.bin' checksum 0x539f4e8d but the entry table states 0x539f4e8c"},
      // What the descriptor's scanner would misread is refused, not read.
      {"descriptor with a comment",
       [](Bytes& p) { EditDescriptor(p, "<partitions>", "<partitions><!-- <partitionsNum>9 -->"); },
       "ota.xml holds a comment"},
      {"descriptor with CDATA",
       [](Bytes& p) { EditDescriptor(p, ">1.23.0<", "><![CDATA[1.23.0]]><"); },
       "ota.xml holds a CDATA section"},
      {"descriptor with an entity", [](Bytes& p) { EditDescriptor(p, ">1.23.0<", ">1.23&#46;0<"); },
       "ota.xml holds an entity or character reference"},
      {"descriptor with an attribute",
       [](Bytes& p) { EditDescriptor(p, "<version_code>", "<version_code base=\"16\">"); },
       "the tag '<version_code ' (attributes and empty-element tags are not read)"},
      {"descriptor with a document type",
       [](Bytes& p) { EditDescriptor(p, "<ota_firmware>", "<!DOCTYPE o><ota_firmware>"); },
       "ota.xml holds a document type or markup declaration"},
      {"firmware entry not described",
       [](Bytes& p) {
         // The count is lowered along with the renamed element, since otherwise the rule on the
         // partition count would be broken too. Each call restates the checksums, so the second
         // edit starts from a consistent package.
         EditDescriptor(p, "<partitionsNum>3<", "<partitionsNum>2<");
         EditDescriptor(p, "<partition><type>DATA", "<dropped><type>DATA");
       },
       "does not describe entry 'sdfs.bin'"},
  };
  return cases;
}

TEST(PayloadPackageCheck, AcceptsTheCarriedPackageAndReadsItsVersionCode) {
  const PackageSummary summary = CheckPackage(CarriedOtaPackage().bytes);
  EXPECT_EQ(summary.versionWord, CarriedOtaPackage().version);
  ASSERT_EQ(summary.entries.size(), 4u);
  EXPECT_EQ(summary.entries[3].name, "mbrec.bin");
}

// Matching the message, not just the exception type, shows that the intended rule refused the
// package and not an earlier one. An exception of another type is not caught here and fails the
// test.
TEST(PayloadPackageCheck, RefusesABrokenPackageNamingTheFault) {
  for (const BrokenPackage& broken : BrokenPackages()) {
    SCOPED_TRACE(broken.what);
    Bytes package = CarriedCopy();
    broken.breakIt(package);
    try {
      CheckPackage(package);
      ADD_FAILURE() << "accepted";
    } catch (const PayloadError& error) {
      EXPECT_THAT(error.what(), HasSubstr(broken.message));
    }
  }
}

// A case without a code must be refused. Whitespace around the number and either case of the
// prefix and digits are accepted. 0xffffffff is the largest value that fits, and 74496 is 0x12300
// in decimal, refused for want of the prefix. An absent number, a sign, tags in the wrong order
// and a second element are refused as well.
TEST(PayloadPackageCheck, VersionCodeIsHexadecimalWithThePrefix) {
  struct Case {
    std::string xml;
    std::optional<std::uint32_t> code;
  };
  const std::vector<Case> cases = {
      {"<version_code>0x12300</version_code>", 0x12300},
      {"<version_code>\n\t0X1a2B \r\n</version_code>", 0x1A2B},
      {"<version_code>0xffffffff</version_code>", 0xFFFFFFFF},
      {"<version_code>0x100000000</version_code>", std::nullopt},
      {"<version_code>74496</version_code>", std::nullopt},
      {"<version_code>0x</version_code>", std::nullopt},
      {"<version_code>0x-1</version_code>", std::nullopt},
      {"<version_code></version_code>", std::nullopt},
      {"</version_code><version_code>0x1", std::nullopt},
      {"<version_code>0x1</version_code><version_code>0x2</version_code>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const Bytes xml(c.xml.begin(), c.xml.end());
    if (c.code) {
      EXPECT_EQ(ParseVersionCode(xml), *c.code);
    } else {
      EXPECT_THROW(ParseVersionCode(xml), PayloadError);
    }
  }
}

// The buffers are all zero and still pass, so this check is about length and not content. The last
// case lacks four bytes, one page's checksum.
TEST(PayloadMcuFilesCheck, RefusesWrongSizes) {
  const Bytes image(kMcuImageSize);
  const Bytes checksums(kPageChecksumFileSize);
  EXPECT_NO_THROW(CheckMcuFiles(image, checksums));
  EXPECT_THROW(CheckMcuFiles(Bytes(kMcuImageSize - 1), checksums), PayloadError);
  EXPECT_THROW(CheckMcuFiles(Bytes(kMcuImageSize + 1), checksums), PayloadError);
  EXPECT_THROW(CheckMcuFiles(image, Bytes(kPageChecksumFileSize - 4)), PayloadError);
}

TEST(PayloadForceCrc32, ReachesAnyTargetFromFreeBitsAnywhere) {
  // A fixed seed repeats the same messages and targets on each run, so a failure can be
  // reproduced.
  Prng prng(7);
  for (int round = 0; round < 8; ++round) {
    Bytes message(1000);
    prng.Fill(message);
    // One bit in each of 40 scattered bytes: the solver does not rely on a 32-bit tail.
    std::vector<FlipChoice> choices;
    // Forty choices leave room to spare over the 32 bits of a CRC-32. They run from byte 3 to byte
    // 939, so none is near the end of the 1000-byte message.
    for (std::size_t i = 0; i < 40; ++i) choices.push_back({i * 24 + 3, 0x29});
    const auto target = static_cast<std::uint32_t>(prng.Next());
    ForceCrc32(message, choices, target);
    EXPECT_EQ(Crc32(message), target);
  }
}

// Two choices, each taken or not, reach at most four of the 2^32 possible values. The target
// differs from the present CRC-32 in the top bit alone and is not among them, so the call must
// throw.
TEST(PayloadForceCrc32, RefusesTooFewFreeBits) {
  Bytes message(64, 0xA5);
  const std::vector<FlipChoice> choices = {{60, 0x01}, {61, 0x01}};
  const std::uint32_t before = Crc32(message);
  EXPECT_THROW(ForceCrc32(message, choices, before ^ 0x80000000u), PayloadError);
}

#if TORVA_STAND_IN_PAYLOADS
// The stand-ins depend on nothing but this code, so every build carries the same bytes.
TEST(PayloadStandIns, TheGeneratorMakesWhatIsLinkedIn) {
  const Bytes image = StandInMcuImage();
  const auto carried = CarriedMcuImage().bytes;
  // Given both ends of both ranges, std::equal also fails on a difference in length.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), carried.begin(), carried.end()));
  // The table is computed from the image made above, not from the carried one, so both steps of
  // the generator are checked.
  const Bytes table = PageChecksumTable(image);
  const auto carriedTable = CarriedMcuImage().pageChecksumBytes;
  EXPECT_TRUE(std::equal(table.begin(), table.end(), carriedTable.begin(), carriedTable.end()));
  const Bytes package = StandInPackage();
  const auto carriedPackage = CarriedOtaPackage().bytes;
  EXPECT_TRUE(
      std::equal(package.begin(), package.end(), carriedPackage.begin(), carriedPackage.end()));
}
#endif

}  // namespace
}  // namespace torva::tools
