#include <gtest/gtest.h>
#include <linux/usb/functionfs.h>

#include "BusFixture.h"
#include "FakeFunctionFs.h"
#include "GadgetFunction.h"
#include "HostScript.h"
#include "UsbFace.h"

namespace torva::gadgettest {
namespace {

using Call = FakeFunctionFs::Ep0Call;

Bytes Wire(const Report& report) {
  return Bytes(report.begin() + 1, report.end());
}

Bytes GetReportEvent() {
  return Event(FUNCTIONFS_SETUP, SetupBytes(0xA1, 0x01, 0x0100, 32));
}

class GadgetFunctionTest : public ::testing::Test {
 protected:
  explicit GadgetFunctionTest(const emu::DeviceConfig& config = {})
      : device_(bus_.PlugApplicationDevice(config)), function_(files_, bus_, device_) {}
  void SetUp() override { ASSERT_EQ(function_.Start(), ""); }

  // The reply to the control request the host made last: the last ep0 write.
  Bytes ControlReply(std::size_t ep0Calls) {
    EXPECT_TRUE(files_.WaitForEp0Calls(ep0Calls));
    const auto calls = files_.Ep0Calls();
    return calls.empty() || !calls.back().write ? Bytes{} : calls.back().bytes;
  }

  emu::EmulatedBus bus_;
  FakeFunctionFs files_;
  const emu::DeviceId device_;
  emu::GadgetFunction function_;
};

TEST_F(GadgetFunctionTest, StartsWithTheDescriptorsAndStrings) {
  const auto calls = files_.Ep0Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].bytes, emu::FunctionFsDescriptors());
  EXPECT_EQ(calls[1].bytes, emu::FunctionFsStrings());
  EXPECT_TRUE(files_.EndpointsOpen());
}

// A report on the interrupt OUT pipe is answered on the interrupt IN pipe only: the control
// pipe's input report stays what it was (nothing yet, so zeros).
TEST_F(GadgetFunctionTest, StreamExchangeAnswersOnTheInterruptPipesAlone) {
  files_.QueueOut(Wire(emutest::Command(0xE1)));
  ASSERT_TRUE(files_.WaitForInReports(1));
  const Bytes answer = files_.InReports()[0];
  ASSERT_EQ(answer.size(), emu::kUsbInputReportSize);
  EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 6), (Bytes{0x01, 0x1F}));

  files_.QueueEvent(GetReportEvent());
  EXPECT_EQ(ControlReply(3), Bytes(32, 0));

  const auto counters = bus_.Device(device_).Counters();
  EXPECT_EQ(counters.streamOutputReports, 1u);
  EXPECT_EQ(counters.streamReads, 1u);
  EXPECT_EQ(counters.controlReads, 1u);
}

// A device that answers on any pipe answers the same report to GET_REPORT as well, as a
// firmware may that treats every output report the same.
emu::DeviceConfig AnsweringOnAnyPipe() {
  emu::DeviceConfig config;
  config.answerOnAnyPipe = true;
  return config;
}

class AnyPipeGadgetFunctionTest : public GadgetFunctionTest {
 protected:
  AnyPipeGadgetFunctionTest() : GadgetFunctionTest(AnsweringOnAnyPipe()) {}
};

TEST_F(AnyPipeGadgetFunctionTest, AReportOnTheInterruptPipeIsAnsweredToGetReportToo) {
  files_.QueueOut(Wire(emutest::Command(0xE1)));
  ASSERT_TRUE(files_.WaitForInReports(1));
  const Bytes answer = files_.InReports()[0];
  files_.QueueEvent(GetReportEvent());
  EXPECT_EQ(ControlReply(3), Bytes(answer.begin(), answer.begin() + 32));
}

// CMD_ENTER_OTA on the interrupt OUT pipe: the device re-attaches in OTA mode, and every pipe
// reaches the new attachment.
TEST_F(GadgetFunctionTest, PipesFollowTheDeviceThroughTheHandOver) {
  files_.QueueOut(Wire(emutest::Command(0xE6)));
  ASSERT_TRUE(bus_.WaitUntilAttached(device_, emu::DeviceMode::kOta, emutest::kHangGuard));

  files_.QueueOut(Wire(emutest::Offer(0x12300)));
  ASSERT_TRUE(files_.WaitForInReports(1));
  EXPECT_NE(files_.InReports()[0][0], 0) << "the offer was accepted";

  files_.QueueEvent(Event(FUNCTIONFS_SETUP, SetupBytes(0x21, 0x09, 0x0200, 64)));
  files_.QueueDataStage(Wire(emutest::Offer(0x12300)));
  files_.QueueEvent(GetReportEvent());
  EXPECT_NE(ControlReply(4)[0], 0) << "the offer was accepted";
  EXPECT_EQ(bus_.Device(device_).Counters().offersAccepted, 2u);
}

}  // namespace
}  // namespace torva::gadgettest
