/*
 * Gives ControlPipe single control requests and compares the ep0 calls it makes on a fake
 * FunctionFS. The helper Handle queues a data stage if there is one, passes on the parsed setup
 * bytes and returns just the calls that this request added. Answers and stalls are thus both plain
 * lists of calls. The emulated device's counters then show whether a request got as far as the
 * device.
 */
#include <gtest/gtest.h>

#include <string>

#include "ControlPipe.h"
#include "FakeFunctionFs.h"
#include "HostScript.h"
#include "UsbFace.h"
#include "emulator/EmulatedBus.h"

namespace torva::gadgettest {
namespace {

using Call = FakeFunctionFs::Ep0Call;

constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kGetReport = 0x01, kGetIdle = 0x02, kSetReport = 0x09, kSetIdle = 0x0A,
                       kSetProtocol = 0x0B;
// Bit 7 set means that the data stage goes to the host; the low bits, here 1, address the request
// to an interface.
constexpr std::uint8_t kStandardIn = 0x81, kClassIn = 0xA1, kClassOut = 0x21;

Call Wrote(Bytes bytes) {
  // The size is read before the move, which leaves the source vector's contents unspecified.
  const std::size_t size = bytes.size();
  return {true, std::move(bytes), size};
}
Call ReadOf(std::size_t size) {
  return {false, {}, size};
}
// FunctionFS stalls a request whose data stage is taken in the other direction.
Call StallOf(std::uint8_t requestType) {
  // For example, 0xA1 has bit 7 set, so its stall is an empty read; 0x21 has not, so its stall is
  // an empty write. An empty read on an OUT request is the status stage instead, which accepts it.
  return (requestType & 0x80) ? ReadOf(0) : Wrote({});
}

Bytes Wire(const Report& report) {
  // Skips byte 0, the report id, so the report must hold at least that byte.
  return Bytes(report.begin() + 1, report.end());
}

class ControlPipeTest : public ::testing::Test {
 protected:
  ControlPipeTest() : device_(bus_.PlugApplicationDevice()), pipe_(files_, bus_, device_) {}

  std::vector<Call> Handle(const Bytes& setup, const Bytes& dataStage = {}) {
    // Must come before the request is handled: the fake's read of a data stage waits without a
    // time limit, and this same thread would be the one to fill the queue.
    if (!dataStage.empty()) files_.QueueDataStage(dataStage);
    // The fake's record grows through the whole test, so this count marks where the calls of this
    // request begin.
    const std::size_t before = files_.Ep0Calls().size();
    pipe_.Handle(emu::ParseSetup(std::span<const std::uint8_t, 8>(setup.data(), 8)));
    const auto calls = files_.Ep0Calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }

  // Members are built in the order declared, so the bus and the files exist before the device and
  // the pipe that are made from them.
  emu::EmulatedBus bus_;
  FakeFunctionFs files_;
  const emu::DeviceId device_;
  emu::ControlPipe pipe_;
};

TEST_F(ControlPipeTest, AnswersItsRequestsAndStallsEveryOther) {
  const auto descriptor = emu::ReportDescriptor();
  const Bytes whole(descriptor.begin(), descriptor.end());
  struct Case {
    std::string name;
    Bytes setup;
    std::vector<Call> calls;
  };
  // The high byte of the value is the descriptor or report type and the low byte the index or
  // report id: 0x2200 is the report descriptor, 0x0300 a Feature report, 0x0101 Input report 1.
  // The length caps the answer, so asking for 9 gives the first nine bytes.
  const Case cases[] = {
      {"report descriptor", SetupBytes(kStandardIn, kGetDescriptor, 0x2200, 0x100), {Wrote(whole)}},
      {"report descriptor, short",
       SetupBytes(kStandardIn, kGetDescriptor, 0x2200, 9),
       {Wrote(Bytes(whole.begin(), whole.begin() + 9))}},
      {"SET_IDLE", SetupBytes(kClassOut, kSetIdle, 0, 0), {ReadOf(0)}},
      {"HID descriptor",
       SetupBytes(kStandardIn, kGetDescriptor, 0x2100, 9),
       {StallOf(kStandardIn)}},
      {"GET_IDLE", SetupBytes(kClassIn, kGetIdle, 0, 1), {StallOf(kClassIn)}},
      {"SET_PROTOCOL", SetupBytes(kClassOut, kSetProtocol, 1, 0), {StallOf(kClassOut)}},
      {"GET_REPORT Feature", SetupBytes(kClassIn, kGetReport, 0x0300, 32), {StallOf(kClassIn)}},
      {"GET_REPORT Input id 1", SetupBytes(kClassIn, kGetReport, 0x0101, 32), {StallOf(kClassIn)}},
      {"SET_REPORT Feature", SetupBytes(kClassOut, kSetReport, 0x0300, 64), {StallOf(kClassOut)}},
      {"SET_REPORT longer than the report",
       SetupBytes(kClassOut, kSetReport, 0x0200, 65),
       {StallOf(kClassOut)}},
  };
  // No data stage is queued, so a refused SET_REPORT has to stall without trying to read one.
  for (const auto& c : cases) EXPECT_EQ(Handle(c.setup), c.calls) << c.name;
  EXPECT_EQ(bus_.Device(device_).Counters().sendCalls, 0u);
}

// SET_REPORT (Output) is the control exchange's output report, GET_REPORT (Input) its
// input report: 32 bytes on the wire, the report id left out.
TEST_F(ControlPipeTest, ReportRequestsAreTheControlExchange) {
  EXPECT_EQ(Handle(SetupBytes(kClassOut, kSetReport, 0x0200, 64), Wire(emutest::Command(0xE1))),
            std::vector<Call>{ReadOf(64)});
  const auto answer = Handle(SetupBytes(kClassIn, kGetReport, 0x0100, 32));
  ASSERT_EQ(answer.size(), 1u);
  ASSERT_EQ(answer[0].bytes.size(), 32u);
  EXPECT_EQ(Bytes(answer[0].bytes.begin() + 4, answer[0].bytes.begin() + 8),
            (Bytes{0x01, 0x1F, 0x01, 0x14}));  // flash id 0x011F, M version 0x0114

  const auto counters = bus_.Device(device_).Counters();
  EXPECT_EQ(counters.controlOutputReports, 1u);
  EXPECT_EQ(counters.controlReads, 1u);
  EXPECT_TRUE(bus_.Device(device_).Violations().empty());
}

TEST_F(ControlPipeTest, RefusedReadAndAbsentDeviceStall) {
  emu::Faults faults;
  faults.failReadAt = 1;
  bus_.Device(device_).SetFaults(faults);
  EXPECT_EQ(Handle(SetupBytes(kClassIn, kGetReport, 0x0100, 32)),
            std::vector<Call>{StallOf(kClassIn)});

  bus_.Unplug(device_);
  EXPECT_EQ(Handle(SetupBytes(kClassIn, kGetReport, 0x0100, 32)),
            std::vector<Call>{StallOf(kClassIn)});
  // Again no data stage is queued: with the device gone, the stall has to come before any read of
  // the data.
  EXPECT_EQ(Handle(SetupBytes(kClassOut, kSetReport, 0x0200, 64)),
            std::vector<Call>{StallOf(kClassOut)});
}

}  // namespace
}  // namespace torva::gadgettest
