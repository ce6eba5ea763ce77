// The libusb backend over a table of its calls: each HID call against the transfer it makes
// (type, request, value, index, endpoint, length, timeout), the kernel driver taken and given
// back, and paths that name one attachment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeUsb.h"
#include "fakes/CauseOfFailure.h"
#include "device/Framing.h"
#include "device/backends/linux/LibusbPort.h"

namespace torva::backendtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t kVendor = 0x4E96;
const UsbLocation kPlace{1, {2, 3}, 5};
constexpr char kPath[] = "usb:1-2.3:5:1";
const UsbEndpoints kBothPipes{0x81, 64, 0x02};

FakeUsb::Device Torva(UsbLocation location = kPlace, UsbEndpoints endpoints = kBothPipes) {
  return {{location, kVendor, 1, {1}}, {{1, endpoints}}};
}

Report Frame(std::uint8_t reportId) {
  Report report{};
  report[0] = reportId;
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
  return report;
}

std::vector<std::uint8_t> Bytes(const Report& report, std::size_t from) {
  return {report.begin() + static_cast<std::ptrdiff_t>(from), report.end()};
}

class LibusbPortTest : public ::testing::Test {
 protected:
  LibusbPortTest() {
    auto fake = std::make_unique<FakeUsb>();
    usb = fake.get();
    port = std::make_unique<LibusbPort>(std::move(fake), kVendor);
  }
  HidHandle OpenQuietly(const std::string& path = kPath) {
    const HidHandle handle = port->Open(path);
    usb->ClearCalls();
    return handle;
  }
  FakeUsb* usb;
  std::unique_ptr<LibusbPort> port;
};

TEST_F(LibusbPortTest, EachCallIsTheTransferOfTheWindowsClassDriver) {
  usb->Plug(Torva());
  const HidHandle handle = OpenQuietly();
  ASSERT_NE(handle, kInvalidHandle);
  const Report frame = Frame(0);
  Report input{};
  Report stream{};
  stream.fill(0xEE);

  EXPECT_TRUE(port->SetOutputReport(handle, frame));
  EXPECT_TRUE(port->GetInputReport(handle, std::span(input).first(kControlInputSize)));
  EXPECT_TRUE(port->Write(handle, frame));
  EXPECT_TRUE(port->Read(handle, stream, 250));
  EXPECT_TRUE(port->Read(handle, stream, 0));
  EXPECT_TRUE(port->SetOutputReport(handle, Frame(3)));

  EXPECT_THAT(usb->Calls(),
              ElementsAre(
                  // SET_REPORT (Output, id 0) to interface 1: the 64 bytes after the report id.
                  "control type=0x21 request=0x09 value=0x0200 index=1 length=64 timeout=5000",
                  // GET_REPORT (Input, id 0): the 32 bytes after it.
                  "control type=0xA1 request=0x01 value=0x0100 index=1 length=32 timeout=5000",
                  "interrupt endpoint=0x02 length=64 timeout=5000",
                  "interrupt endpoint=0x81 length=64 timeout=250",
                  // libusb would take 0 as no limit at all.
                  "interrupt endpoint=0x81 length=64 timeout=1",
                  // A numbered report goes out whole, its id in wValue.
                  "control type=0x21 request=0x09 value=0x0203 index=1 length=65 timeout=5000"));
  EXPECT_THAT(usb->Sent(), ElementsAre(Bytes(frame, 1), Bytes(frame, 1), Bytes(Frame(3), 0)));
  EXPECT_EQ(input[0], 0);
  EXPECT_EQ(input[1], 0xD0);
  EXPECT_EQ(input[32], 0xD0 + 31);
  EXPECT_EQ(stream[0], 0);
  EXPECT_EQ(stream[1], 0xE0);
  HidAttributes attributes;
  ASSERT_TRUE(port->GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.vendorId, kVendor);
  EXPECT_EQ(attributes.productId, 1);
}

TEST_F(LibusbPortTest, WriteWithoutAnOutEndpointIsASetReport) {
  usb->Plug(Torva(kPlace, {0x81, 64, 0}));
  const HidHandle handle = OpenQuietly();
  EXPECT_TRUE(port->Write(handle, Frame(0)));
  EXPECT_THAT(usb->Calls(), ElementsAre("control type=0x21 request=0x09 value=0x0200 index=1 "
                                        "length=64 timeout=5000"));
}

// A short report is taken and the rest of the buffer cleared, by both reads; one that arrives
// as the wait runs out is taken too; a read with nothing is a failed read.
TEST_F(LibusbPortTest, ReadsTakeWhatCameAndNothingElse) {
  usb->Plug(Torva());
  const HidHandle handle = OpenQuietly();
  Report stream{};
  stream.fill(0xEE);
  Report input{};
  input.fill(0xEE);
  input[0] = 0;  // the report id, as the control exchange sets it
  const auto control = std::span(input).first(kControlInputSize);
  usb->SetReadLength(3);
  ASSERT_TRUE(port->Read(handle, stream, 10));
  EXPECT_EQ(Bytes(stream, 0), Bytes(Report{0, 0xE0, 0xE1, 0xE2}, 0));
  ASSERT_TRUE(port->GetInputReport(handle, control));
  Report expected{0, 0xD0, 0xD1, 0xD2};
  std::fill(expected.begin() + kControlInputSize, expected.end(), 0xEE);
  EXPECT_EQ(Bytes(input, 0), Bytes(expected, 0));
  usb->SetReadLength(2, kUsbErrorTimeout);
  EXPECT_TRUE(port->Read(handle, stream, 10));
  usb->SetReadLength(0, kUsbErrorTimeout);
  EXPECT_FALSE(port->Read(handle, stream, 10));
  EXPECT_FALSE(port->GetInputReport(handle, control));
}

// The device's input reports fill its 32-byte packets: a read that asked for the caller's 64
// bytes would end only when its wait ran out.
TEST_F(LibusbPortTest, AReadAsksForOnePacket) {
  usb->Plug(Torva(kPlace, {0x81, 32, 0x02}));
  const HidHandle handle = OpenQuietly();
  Report stream{};
  ASSERT_TRUE(port->Read(handle, stream, 10));
  EXPECT_THAT(usb->Calls(), ElementsAre("interrupt endpoint=0x81 length=32 timeout=10"));
}

TEST_F(LibusbPortTest, TheKernelDriverIsDetachedWhileOpenAndGivenBackAtTheClose) {
  usb->Plug(Torva());
  const HidHandle handle = port->Open(kPath);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_THAT(usb->Calls(),
              ElementsAre("open 1/5", "kernel-driver-active 1", "detach 1", "claim 1"));
  usb->ClearCalls();
  port->Close(handle);
  EXPECT_THAT(usb->Calls(), ElementsAre("release 1", "attach 1", "close"));
  EXPECT_EQ(usb->OpenDevices(), 0);
}

TEST_F(LibusbPortTest, AnInterfaceWithoutADriverGetsNoneAtTheClose) {
  auto device = Torva();
  device.driverActive = false;
  usb->Plug(device);
  port->Close(port->Open(kPath));
  EXPECT_THAT(usb->Calls(),
              ElementsAre("open 1/5", "kernel-driver-active 1", "claim 1", "release 1", "close"));
}

TEST_F(LibusbPortTest, AClaimThatFailsGivesTheDriverBack) {
  auto device = Torva();
  device.claimFails = true;
  usb->Plug(device);
  EXPECT_EQ(port->Open(kPath), kInvalidHandle);
  EXPECT_THAT(usb->Calls(), ElementsAre("open 1/5", "kernel-driver-active 1", "detach 1", "claim 1",
                                        "attach 1", "close"));
}

// Every call fails at once, the removal test no longer opens the path, and the close still
// makes its calls, which fail harmlessly, and lets the device go.
TEST_F(LibusbPortTest, ADeviceThatVanishesFailsItsCallsAndIsStillClosed) {
  usb->Plug(Torva());
  const HidHandle handle = OpenQuietly();
  usb->Unplug(kPlace);
  Report report = Frame(0);
  EXPECT_FALSE(port->SetOutputReport(handle, report));
  EXPECT_FALSE(port->Read(handle, report, 100));
  EXPECT_EQ(port->Open(kPath), kInvalidHandle);
  usb->ClearCalls();
  port->Close(handle);
  EXPECT_THAT(usb->Calls(), ElementsAre("release 1", "attach 1", "close"));
  EXPECT_EQ(usb->OpenDevices(), 0);
}

// Each failure leaves libusb's reason for the engine to report.
TEST_F(LibusbPortTest, FailuresLeaveTheirCause) {
  usb->Plug(Torva());
  const HidHandle handle = OpenQuietly();
  Report report = Frame(0);
  const auto control = std::span(report).first(kControlInputSize);
  using torva::testing::CauseOfFailure;
  usb->SetReadLength(0, kUsbErrorTimeout);
  EXPECT_EQ(CauseOfFailure(port->Read(handle, report, 10)),
            "libusb interrupt IN transfer: LIBUSB_ERROR_TIMEOUT");
  EXPECT_EQ(CauseOfFailure(port->GetInputReport(handle, control)),
            "libusb GET_REPORT: an empty report");
  usb->Unplug(kPlace);
  EXPECT_EQ(CauseOfFailure(port->SetOutputReport(handle, report)),
            "libusb SET_REPORT: LIBUSB_ERROR_NO_DEVICE");
  EXPECT_EQ(CauseOfFailure(port->Write(handle, report)),
            "libusb interrupt OUT transfer: LIBUSB_ERROR_NO_DEVICE");
  port->Close(handle);
  EXPECT_EQ(CauseOfFailure(port->Read(handle, report, 10)),
            "the device is not open");
}

// The removal test opens the path beside the update: it shares the claimed interface, once
// the device's node has shown that it still opens.
TEST_F(LibusbPortTest, OpeningAnOpenPathSharesItsInterface) {
  usb->Plug(Torva());
  const HidHandle update = OpenQuietly();
  const HidHandle probe = port->Open(kPath);
  ASSERT_NE(probe, kInvalidHandle);
  EXPECT_NE(probe, update);
  port->Close(probe);
  EXPECT_THAT(usb->Calls(), ElementsAre("open 1/5", "close"));
  usb->ClearCalls();
  EXPECT_TRUE(port->Write(update, Frame(0)));
  port->Close(update);
  EXPECT_THAT(usb->Calls(), ElementsAre("interrupt endpoint=0x02 length=64 timeout=5000",
                                        "release 1", "attach 1", "close"));
}

// At a hand-over the kernel deletes the device's node a few milliseconds before sysfs lets
// the device go. A removal test in that gap, with no transfer failed yet, still reads the
// old address at the place; it must find the device gone all the same.
TEST_F(LibusbPortTest, ADeviceWhoseNodeIsGoneIsGoneWhileSysfsStillShowsIt) {
  usb->Plug(Torva());
  const HidHandle update = OpenQuietly();
  usb->RemoveNode(kPlace);
  ASSERT_EQ(usb->ListDevices(kVendor).size(), 1U);
  EXPECT_EQ(port->Open(kPath), kInvalidHandle);
  port->Close(update);
  EXPECT_EQ(usb->OpenDevices(), 0);
}

// The device re-attaches at the same place under a new address (OTA mode after the
// hand-over): the old path names the attachment that left.
TEST_F(LibusbPortTest, APathNamesOneAttachment) {
  usb->Plug(Torva());
  const HidHandle app = OpenQuietly();
  usb->Unplug(kPlace);
  usb->Plug(Torva({1, {2, 3}, 6}));
  EXPECT_EQ(port->Open(kPath), kInvalidHandle);
  const HidHandle ota = port->Open("usb:1-2.3:6:1");
  EXPECT_NE(ota, kInvalidHandle);
  port->Close(ota);
  port->Close(app);
}

// Another device given the old address on the bus is not touched: the address at the
// path's place is looked at before anything is opened.
TEST_F(LibusbPortTest, ADeviceElsewhereWithTheOldAddressIsLeftAlone) {
  usb->Plug(Torva({1, {4}, 5}));
  EXPECT_EQ(port->Open(kPath), kInvalidHandle);
  EXPECT_THAT(usb->Calls(), IsEmpty());
}

TEST_F(LibusbPortTest, EnumerationListsEachHidInterfaceOfTheVendorsDevices) {
  auto composite = Torva({2, {1}, 9});
  composite.listed.hidInterfaces = {0, 2};
  usb->Plug(composite);
  usb->Plug(Torva());
  usb->Plug({{{1, {3}, 4}, 0x046D, 0xC31C, {0}}, {}});
  const auto interfaces = port->Enumerate();
  ASSERT_TRUE(interfaces);
  std::vector<std::string> paths;
  for (const auto& info : *interfaces) paths.push_back(info.path);
  EXPECT_THAT(paths, ElementsAre("usb:1-2.3:5:1", "usb:2-1:9:0", "usb:2-1:9:2"));
}

// Read from the device's string descriptor, and the device let go of again; a device whose
// descriptor names none, or one not there, has none.
TEST_F(LibusbPortTest, TheSerialIsReadFromTheDeviceAndItIsClosedAgain) {
  auto named = Torva();
  named.serialNumber = "TLX2-0001";
  usb->Plug(named);
  usb->Plug(Torva({2, {1}, 9}));
  EXPECT_EQ(port->SerialOf("usb:1-2.3:5:1"), "TLX2-0001");
  EXPECT_EQ(port->SerialOf("usb:2-1:9:0"), std::nullopt);
  EXPECT_EQ(port->SerialOf("usb:3-1:9:0"), std::nullopt);
  EXPECT_EQ(usb->OpenDevices(), 0);
}

TEST_F(LibusbPortTest, PathsThatAreNotWellFormedOpenNothing) {
  usb->Plug(Torva());
  for (const char* path :
       {"", "usb:", "usb:1-2.3:5", "usb:1-2.3:5:1:0", "usb:1-2.03:5:1", "usb:1-2.3:0:1",
        "usb:1-2.3:128:1", "usb:0-2:5:1", "usb:1:5:1", "usb:1-:5:1", "usb:1-2..3:5:1",
        "usb:1-2.3:5:256", "/dev/bus/usb/001/005"}) {
    EXPECT_EQ(port->Open(path), kInvalidHandle) << path;
    EXPECT_EQ(port->PlaceOf(path), std::nullopt) << path;
  }
  EXPECT_THAT(usb->Calls(), IsEmpty());
}

struct PathCase {
  std::string text;
  UsbInterfacePath path;
  std::string place;
};

class UsbPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(UsbPathTest, WrittenAndReadBackTheSame) {
  const PathCase& c = GetParam();
  EXPECT_EQ(FormatUsbPath(c.path), c.text);
  EXPECT_EQ(ParseUsbPath(c.text), c.path);
  EXPECT_EQ(c.path.location.Place(), c.place);
  // The backend's place of a path is the place it names, present or not.
  LibusbPort port(std::make_unique<FakeUsb>(), kVendor);
  EXPECT_EQ(port.PlaceOf(c.text), c.place);
}

INSTANTIATE_TEST_SUITE_P(Paths, UsbPathTest,
                         ::testing::Values(PathCase{"usb:1-2:3:0", {{1, {2}, 3}, 0}, "1-2"},
                                           PathCase{"usb:1-2.3:5:1", {{1, {2, 3}, 5}, 1}, "1-2.3"},
                                           PathCase{"usb:255-1.2.3.4.5.6.7:127:255",
                                                    {{255, {1, 2, 3, 4, 5, 6, 7}, 127}, 255},
                                                    "255-1.2.3.4.5.6.7"}));

}  // namespace
}  // namespace torva::backendtest
