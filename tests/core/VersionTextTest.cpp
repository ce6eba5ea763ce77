#include <gtest/gtest.h>

#include <ostream>

#include "core/UpdateFirmwareDlg.h"

namespace torva {
namespace {

struct VersionCase {
  const char* name;
  std::uint32_t mVersion;
  std::uint32_t sVersion;
  const char* text;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.name;
}

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTest, ShowsMajorAndMinorOfBothVersions) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(CUpdateFirmwareDlg::FormatVersionText(c.mVersion, c.sVersion), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTextTest,
    ::testing::Values(
        // The carried versions.
        VersionCase{"Carried", 0x0115, 0x12300, "M:V1.15  S:V1.23"},
        VersionCase{"Extremes", 0xFFFF, 0x00000, "M:VFF.FF  S:V0.00"},
        // Minors keep two digits, majors none to spare; letters are upper case.
        VersionCase{"PaddedMinors", 0x0A05, 0x0A0B00, "M:VA.05  S:VA.0B"},
        // The S version's patch byte and top byte are not shown, nor bits above M's 16.
        VersionCase{"HiddenBits", 0x12345, 0xFF1234FF, "M:V23.45  S:V12.34"},
        VersionCase{"Zeros", 0x0000, 0x010000, "M:V0.00  S:V1.00"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace torva
