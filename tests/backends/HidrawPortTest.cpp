// The hidraw backend over a table of its system calls: the call each HID call makes, and
// paths that name one attachment so that a reused /dev/hidrawN cannot pass for the device
// that left it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "FakeHidraw.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/CauseOfFailure.h"
#include "device/Framing.h"
#include "device/backends/linux/HidapiPort.h"
#include "device/backends/linux/HidrawAttachment.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"

namespace torva::backendtest {
namespace {

using Call = FakeHidraw::Call;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr char kAppPath[] =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:4E96:0001.0005/hidraw/hidraw0";
constexpr char kOtaPath[] =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:4E96:0002.0006/hidraw/hidraw0";
constexpr DeviceNumber kHidraw0{243, 0};

const FakeHidraw::Attachment kApp{kAppPath, kHidraw0, 0x4E96, 1};
const FakeHidraw::Attachment kOta{kOtaPath, kHidraw0, 0x4E96, 2};

// `head` followed by zeros up to `size` bytes.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> head, std::size_t size) {
  head.resize(size, 0);
  return head;
}

Report Frame() {
  Report report{};
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
  return report;
}

class HidrawPortTest : public ::testing::Test {
 protected:
  HidrawPortTest() {
    auto fake = std::make_unique<FakeHidraw>();
    hidraw = fake.get();
    port = std::make_unique<HidapiPort>(std::move(fake));
  }
  FakeHidraw* hidraw;
  std::unique_ptr<HidapiPort> port;
};

TEST_F(HidrawPortTest, EachCallMakesItsHidapiCall) {
  hidraw->Attach(kApp);
  const HidHandle handle = port->Open(kAppPath);
  ASSERT_NE(handle, kInvalidHandle);
  const Report frame = Frame();
  const std::vector<std::uint8_t> sent(frame.begin(), frame.end());
  Report input{};
  Report stream{};
  stream.fill(0xEE);

  EXPECT_TRUE(port->SetOutputReport(handle, frame));
  EXPECT_TRUE(port->GetInputReport(handle, std::span(input).first(kControlInputSize)));
  EXPECT_TRUE(port->Write(handle, frame));
  EXPECT_TRUE(port->Read(handle, stream, 250));
  EXPECT_TRUE(port->Read(handle, stream, 0xFFFFFFFF));

  // The output report goes out with write(2): hidraw has no call that forces SET_REPORT.
  EXPECT_THAT(hidraw->Calls(),
              ElementsAre(Call{"open /dev/hidraw0"}, Call{"hid_write", sent},
                          Call{"hid_get_input_report", {0}, kControlInputSize},
                          Call{"hid_read_timeout", {}, 64, 0}, Call{"hid_write", sent},
                          Call{"hid_read_timeout", {}, 64, 250},
                          Call{"hid_read_timeout", {}, 64, INT_MAX}));
  EXPECT_EQ(input[1], 0xB1);
  // The report id that hidraw leaves out is put back in byte 0.
  EXPECT_EQ(stream[0], 0);
  EXPECT_EQ(stream[1], 0xC0);
  HidAttributes attributes;
  ASSERT_TRUE(port->GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.vendorId, 0x4E96);
  EXPECT_EQ(attributes.productId, 1);
}

// What the engine asks before it starts a stage: over hidraw the control exchange of every
// open handle is misrouted; asking makes no call on the node, and a handle that is not open
// tells nothing.
TEST_F(HidrawPortTest, EveryOpenHandleTellsThatItsControlExchangeIsMisrouted) {
  hidraw->Attach(kApp);
  const HidHandle handle = port->Open(kAppPath);
  ASSERT_NE(handle, kInvalidHandle);
  const std::size_t callsBefore = hidraw->Calls().size();
  EXPECT_EQ(port->ControlExchangeMisroute(handle), HidapiPort::kMisrouteCause);
  EXPECT_EQ(hidraw->Calls().size(), callsBefore);
  port->Close(handle);
  EXPECT_EQ(port->ControlExchangeMisroute(handle), std::nullopt);
  EXPECT_EQ(port->ControlExchangeMisroute(kNoDevice), std::nullopt);
}

// Over hidraw the control exchange's output report travels on the interrupt pipe, and a
// device may answer it there as well as to the GET_REPORT. Left in the queue, that answer
// would pass for the answer to the stream exchange's first command, and every answer after
// it would be one behind.
TEST_F(HidrawPortTest, TheStreamExchangeDropsWhatTheControlExchangeLeftQueued) {
  hidraw->Attach(kApp);
  const HidHandle handle = port->Open(kAppPath);
  Report input{};
  const std::vector<std::uint8_t> stale(64, 0xAA);
  const std::vector<std::uint8_t> answer(64, 0x55);
  ASSERT_TRUE(port->SetOutputReport(handle, Frame()));
  hidraw->Queue(stale);
  hidraw->Queue(stale);
  ASSERT_TRUE(port->GetInputReport(handle, std::span(input).first(kControlInputSize)));

  ASSERT_TRUE(port->Write(handle, Frame()));
  hidraw->Queue(answer);
  ASSERT_TRUE(port->Read(handle, input, 250));
  EXPECT_EQ(input[1], 0x55);

  // Between two stream commands nothing is dropped: a report queued before the next write
  // is still read in its turn.
  ASSERT_TRUE(port->Write(handle, Frame()));
  hidraw->Queue(answer);
  ASSERT_TRUE(port->Write(handle, Frame()));
  ASSERT_TRUE(port->Read(handle, input, 250));
  EXPECT_EQ(input[1], 0x55);
  port->Close(handle);
}

// hidraw hands over a short report as it came: what came is kept and the rest of the buffer
// cleared, so nothing of the report before it survives; a read that brings nothing fails.
TEST_F(HidrawPortTest, AShortReportIsKeptWithTheRestCleared) {
  hidraw->Attach(kApp);
  const HidHandle handle = port->Open(kAppPath);
  Report stream;
  stream.fill(0xEE);
  Report input;
  input.fill(0xEE);
  input[0] = 0;  // the report id, as the control exchange sets it
  const auto control = std::span(input).first(kControlInputSize);
  hidraw->readLength = 3;
  ASSERT_TRUE(port->Read(handle, stream, 10));
  ASSERT_TRUE(port->GetInputReport(handle, control));
  EXPECT_THAT(stream, ElementsAreArray(Padded({0, 0xC0, 0xC1, 0xC2}, kReportSize)));
  // hidapi counts the report id among the three.
  EXPECT_THAT(control, ElementsAreArray(Padded({0, 0xB1, 0xB2}, kControlInputSize)));
  hidraw->readLength = 0;
  EXPECT_FALSE(port->Read(handle, stream, 10));
  EXPECT_FALSE(port->GetInputReport(handle, control));
}

// Each failure leaves the system's reason for the engine to report.
TEST_F(HidrawPortTest, FailuresLeaveTheirCause) {
  hidraw->Attach(kApp);
  const HidHandle handle = port->Open(kAppPath);
  Report report{};
  const auto control = std::span(report).first(kControlInputSize);
  using torva::testing::CauseOfFailure;
  hidraw->readLength = 0;
  EXPECT_EQ(CauseOfFailure(port->Read(handle, report, 10)), "hidraw read: no report came");
  hidraw->failingErrno = ENODEV;
  EXPECT_EQ(CauseOfFailure(port->Write(handle, report)), "hidraw write: No such device");
  hidraw->failingErrno = EIO;
  EXPECT_EQ(CauseOfFailure(port->GetInputReport(handle, control)),
            "hidraw HIDIOCGINPUT: Input/output error");
  EXPECT_EQ(CauseOfFailure(port->Read(handle, report, 10)), "hidraw read: Input/output error");
  port->Close(handle);
}

TEST_F(HidrawPortTest, PathsAreTheAttachmentsSysfsPaths) {
  hidraw->Attach(kApp);
  hidraw->Attach({"/sys/devices/virtual/misc/uhid/0003:046D:C31C.0001/hidraw/hidraw1",
                  {243, 1},
                  0x046D,
                  0xC31C});
  const auto interfaces = port->Enumerate();
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 2u);
  EXPECT_EQ((*interfaces)[0].path, kAppPath);
  EXPECT_EQ((*interfaces)[0].productId, 1);
  EXPECT_EQ((*interfaces)[1].vendorId, 0x046D);
  // The node itself is not a path this backend hands out or takes.
  EXPECT_EQ(port->Open("/dev/hidraw0"), kInvalidHandle);
}

TEST_F(HidrawPortTest, ANodeReusedByTheNextAttachmentDoesNotOpenTheOldPath) {
  hidraw->Attach(kApp);
  const HidHandle app = port->Open(kAppPath);
  ASSERT_NE(app, kInvalidHandle);
  hidraw->Detach(kAppPath);
  hidraw->Attach(kOta);  // the lowest free minor: hidraw0 again

  EXPECT_EQ(port->Open(kAppPath), kInvalidHandle);
  const HidHandle ota = port->Open(kOtaPath);
  HidAttributes attributes;
  ASSERT_TRUE(port->GetAttributes(ota, attributes));
  EXPECT_EQ(attributes.productId, 2);
  port->Close(ota);
  port->Close(app);
  EXPECT_EQ(hidraw->OpenNodes(), 0);
}

// The device leaves while its node is being opened and the next one takes the node.
TEST_F(HidrawPortTest, ANodeTakenOverDuringTheOpenIsClosedAgain) {
  hidraw->Attach(kApp);
  hidraw->onOpen = [this] {
    hidraw->Detach(kAppPath);
    hidraw->Attach(kOta);
  };
  EXPECT_EQ(port->Open(kAppPath), kInvalidHandle);
  EXPECT_THAT(hidraw->Calls(), ElementsAre(Call{"open /dev/hidraw0"}, Call{"close"}));
  EXPECT_EQ(hidraw->OpenNodes(), 0);
}

// A node whose number is not the attachment's is never handed to hidapi.
TEST_F(HidrawPortTest, ANodeOfAnotherNumberIsNotOpened) {
  hidraw->Attach(kApp);
  hidraw->SetNode("/dev/hidraw0", {243, 7});
  EXPECT_EQ(port->Open(kAppPath), kInvalidHandle);
  EXPECT_TRUE(hidraw->Calls().empty());
}

// The whole removal test: the application-mode device leaves after the hand-over and the
// OTA-mode device gets its hidraw0 before the notice is handled.
TEST_F(HidrawPortTest, RemovalTestIsNotFooledByAReusedNode) {
  testing::RecordingWindow window;
  testing::VirtualClock clock;
  CUpdateFirmwareDlg dialog(window, *port, clock);
  hidraw->Attach(kApp);
  ASSERT_TRUE(dialog.FindDevice());
  const HidHandle app = dialog.m_hAppDevice.load();
  ASSERT_NE(app, kNoDevice);
  dialog.SetStartAndPending(0, 1);

  hidraw->Detach(kAppPath);
  hidraw->Attach(kOta);
  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));
  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_hAppDevice.load(), kNoDevice);

  ASSERT_TRUE(dialog.FindDevice());
  EXPECT_EQ(dialog.m_hOtaDevice.load(), dialog.m_hDevice.load());
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
}

// The serial number is the one of the USB device above, as sysfs keeps it; a device without
// one, or not on USB, has none.
TEST_F(HidrawPortTest, TheSerialIsTheUsbDeviceAboveTheHidrawDevice) {
  constexpr char kVirtual[] = "/sys/devices/virtual/misc/uhid/0003:046D:C31C.0001/hidraw/hidraw1";
  FakeHidraw::Attachment app = kApp;
  app.usbDevice = "1-2";
  app.usbSerial = "TLX2-0001";
  hidraw->Attach(app);
  hidraw->Attach({kVirtual, {243, 1}, 0x046D, 0xC31C});
  EXPECT_EQ(port->SerialOf(kAppPath), "TLX2-0001");
  EXPECT_EQ(port->SerialOf(kVirtual), std::nullopt);
  EXPECT_EQ(port->SerialOf("/dev/hidraw0"), std::nullopt);
}

// The place is udev's name of the USB device above the hidraw device, taken only when it is
// a place; a HID device that is not on USB has none, and nothing but an attachment path is
// looked up.
TEST_F(HidrawPortTest, ThePlaceIsTheUsbDeviceAboveTheHidrawDevice) {
  constexpr char kVirtual[] = "/sys/devices/virtual/misc/uhid/0003:046D:C31C.0001/hidraw/hidraw1";
  constexpr char kOdd[] = "/sys/devices/x/0003:4E96:0001.0007/hidraw/hidraw2";
  FakeHidraw::Attachment app = kApp;
  app.usbDevice = "1-2";
  hidraw->Attach(app);
  hidraw->Attach({kVirtual, {243, 1}, 0x046D, 0xC31C});
  hidraw->Attach({kOdd, {243, 2}, 0x4E96, 1, "usb1"});

  EXPECT_EQ(port->PlaceOf(kAppPath), "1-2");
  EXPECT_EQ(port->PlaceOf(kVirtual), std::nullopt);
  EXPECT_EQ(port->PlaceOf(kOdd), std::nullopt);
  EXPECT_EQ(port->PlaceOf("/dev/hidraw0"), std::nullopt);
  EXPECT_THAT(hidraw->Calls(), ElementsAre(Call{std::string("udev usb_device above ") + kAppPath},
                                           Call{std::string("udev usb_device above ") + kVirtual},
                                           Call{std::string("udev usb_device above ") + kOdd}));
}

struct PathCase {
  std::string path;
  bool attachment;
};

class HidrawAttachmentPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(HidrawAttachmentPathTest, OnlySysfsPathsOfAHidrawDeviceNameAnAttachment) {
  EXPECT_EQ(IsHidrawAttachmentPath(GetParam().path), GetParam().attachment) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HidrawAttachmentPathTest,
    ::testing::Values(PathCase{kAppPath, true},
                      PathCase{"/sys/devices/virtual/misc/uhid/0003:1:2.3/hidraw/hidraw12", true},
                      PathCase{"", false}, PathCase{"/dev/hidraw0", false},
                      PathCase{"/sys/class/hidraw/hidraw0", false},
                      PathCase{"/sys/devices/x/hidraw/hidraw", false},
                      PathCase{"/sys/devices/x/hidraw/hidraw0x", false},
                      PathCase{"/sys/devices/x/hidraw/hidraw0/", false},
                      PathCase{"/sys/devices/../../etc/hidraw/hidraw0", false},
                      PathCase{"/sys/devices/./x/hidraw/hidraw0", false},
                      PathCase{"/sys/devices//x/hidraw/hidraw0", false},
                      PathCase{"sys/devices/x/hidraw/hidraw0", false}));

TEST(HidrawAttachmentTest, SysfsFilesAreReadStrictly) {
  EXPECT_EQ(ParseDeviceNumber("243:0\n"), (DeviceNumber{243, 0}));
  EXPECT_EQ(ParseDeviceNumber("10:1023"), (DeviceNumber{10, 1023}));
  for (const char* bad : {"", "243", ":0", "243:", "243:x", "-1:0", " 243:0", "243:0:1"}) {
    EXPECT_FALSE(ParseDeviceNumber(bad)) << bad;
  }
  const auto ids = ParseHidIds("DRIVER=hid-generic\nHID_ID=0003:00004E96:00000002\nHID_NAME=x\n");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->first, 0x4E96);
  EXPECT_EQ(ids->second, 2);
  for (const char* bad : {"", "HID_NAME=x\n", "HID_ID=0003:00004E96\n", "HID_ID=0003:00014E96:1\n",
                          "HID_ID=0003:zz:1\n"}) {
    EXPECT_FALSE(ParseHidIds(bad)) << bad;
  }
  EXPECT_EQ(HidrawNodeOf(kAppPath), "/dev/hidraw0");
}

}  // namespace
}  // namespace torva::backendtest
