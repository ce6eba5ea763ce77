#include <gtest/gtest.h>

#include "BusFixture.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::emutest {
namespace {

// The device model and the payloads this build carries must agree: the checksums the
// device answers are the table's, and the package passes the device's own checks.
class CarriedPayloadTest : public BusFixture {};

TEST_F(CarriedPayloadTest, DeviceChecksumsMatchTheCarriedTable) {
  const McuImage& image = CarriedMcuImage();
  const auto id = PlugAndOpen();
  std::vector<std::uint32_t> checksums;
  ASSERT_TRUE(host_->ProgramImage(image.bytes, &checksums));
  ASSERT_EQ(checksums.size(), 64u);
  for (std::size_t visit = 0; visit < 64; ++visit) {
    const std::size_t page = visit < 63 ? (visit < 16 ? visit : visit + 1) : 16;
    EXPECT_EQ(checksums[visit], image.PageChecksum(page)) << "page " << page;
  }
  EXPECT_EQ(bus_.Device(id).MVersion(), image.mVersion);
  EXPECT_TRUE(bus_.Device(id).Violations().empty());
}

TEST_F(CarriedPayloadTest, CarriedPackageArrivesIntactWithItsVersion) {
  const OtaPackage& package = CarriedOtaPackage();
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  const auto id = PlugAndOpen(config);
  const auto result = host_->Serve(package.bytes.first(package.length));
  ASSERT_EQ(result.completion, std::optional<std::uint8_t>(0));
  const auto outcome = bus_.Device(id).LastTransfer();
  EXPECT_TRUE(outcome.Intact());
  EXPECT_EQ(outcome.entryCount, 4u);
  EXPECT_EQ(bus_.Device(id).SVersion(), package.version);
  EXPECT_TRUE(bus_.Device(id).Violations().empty()) << Describe(bus_.Device(id).Violations());
}

}  // namespace
}  // namespace torva::emutest
