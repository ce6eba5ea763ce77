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

constexpr std::size_t kDescriptorRow = 32;
constexpr std::size_t kZephyrRow = 64;
constexpr std::size_t kDescriptorOffset = 512;

Bytes CarriedCopy() {
  const auto bytes = CarriedOtaPackage().bytes;
  return Bytes(bytes.begin(), bytes.end());
}

void FixHeaderCrc(Bytes& package) {
  WriteLe32(package, kHeaderCrcOffset, Crc32(std::span(package).subspan(12, 500)));
}

// Edits the descriptor and restates its CRC in the entry table, so only its text is wrong.
void EditDescriptor(Bytes& package, const std::string& from, const std::string& to) {
  std::string text(package.begin() + kDescriptorOffset, package.begin() + kDescriptorOffset + 880);
  text.replace(text.find(from), from.size(), to);
  text.resize(880, ' ');
  std::copy(text.begin(), text.end(), package.begin() + kDescriptorOffset);
  WriteLe32(package, kDescriptorRow + kEntryCrcField,
            Crc32(std::span(package).subspan(kDescriptorOffset, 880)));
  FixHeaderCrc(package);
}

struct BrokenPackage {
  const char* what;
  std::function<void(Bytes&)> breakIt;
  const char* message;
};

const std::vector<BrokenPackage>& BrokenPackages() {
  static const std::vector<BrokenPackage> cases = {
      {"shorter than a header", [](Bytes& p) { p.resize(300); }, "fewer than its 512-byte header"},
      {"wrong magic", [](Bytes& p) { p[7] = '1'; }, "magic \"ACTTEST0\""},
      {"one byte more than stated", [](Bytes& p) { p.push_back(0); },
       "total length of 1854464 bytes but the file has 1854465"},
      {"header byte changed", [](Bytes& p) { p[200] = 1; }, "header CRC-32"},
      {"too many entries",
       [](Bytes& p) {
         WriteLe32(p, kEntryCountOffset, 16);
         FixHeaderCrc(p);
       },
       "lists 16 entries"},
      {"entry past the end",
       [](Bytes& p) {
         WriteLe32(p, kZephyrRow + kEntrySizeField, 0xFFFFFFFF);
         FixHeaderCrc(p);
       },
       "'zephyr.bin' (offset 1536, 4294967295 bytes) runs past the end"},
      {"entry byte changed", [](Bytes& p) { p[0x128A00 + 5] ^= 0x40; }, "'sdfs.bin' has CRC-32"},
      {"no descriptor",
       [](Bytes& p) {
         p[kDescriptorRow] = 'O';
         FixHeaderCrc(p);
       },
       "no ota.xml entry"},
      {"version code not hexadecimal", [](Bytes& p) { EditDescriptor(p, "0x12300<", "12300<"); },
       "'12300' is not a 32-bit"},
      {"version code missing",
       [](Bytes& p) { EditDescriptor(p, "version_code>0x12300</version_code", "x"); },
       "exactly one <version_code>"},
  };
  return cases;
}

TEST(PayloadPackageCheck, AcceptsTheCarriedPackageAndReadsItsVersionCode) {
  const PackageSummary summary = CheckPackage(CarriedOtaPackage().bytes);
  EXPECT_EQ(summary.versionWord, CarriedOtaPackage().version);
  ASSERT_EQ(summary.entries.size(), 4u);
  EXPECT_EQ(summary.entries[3].name, "mbrec.bin");
}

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

TEST(PayloadMcuFilesCheck, RefusesWrongSizes) {
  const Bytes image(kMcuImageSize);
  const Bytes checksums(kPageChecksumFileSize);
  EXPECT_NO_THROW(CheckMcuFiles(image, checksums));
  EXPECT_THROW(CheckMcuFiles(Bytes(kMcuImageSize - 1), checksums), PayloadError);
  EXPECT_THROW(CheckMcuFiles(Bytes(kMcuImageSize + 1), checksums), PayloadError);
  EXPECT_THROW(CheckMcuFiles(image, Bytes(kPageChecksumFileSize - 4)), PayloadError);
}

TEST(PayloadForceCrc32, ReachesAnyTargetFromFreeBitsAnywhere) {
  Prng prng(7);
  for (int round = 0; round < 8; ++round) {
    Bytes message(1000);
    prng.Fill(message);
    // One bit in each of 40 scattered bytes: the solver does not rely on a 32-bit tail.
    std::vector<FlipChoice> choices;
    for (std::size_t i = 0; i < 40; ++i) choices.push_back({i * 24 + 3, 0x29});
    const auto target = static_cast<std::uint32_t>(prng.Next());
    ForceCrc32(message, choices, target);
    EXPECT_EQ(Crc32(message), target);
  }
}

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
  EXPECT_TRUE(std::equal(image.begin(), image.end(), carried.begin(), carried.end()));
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
