// The capture port: every call of both exchanges, over any backend, as the usbmon packets
// Wireshark reads, and a capture that cannot be written never stops the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "CaptureReader.h"
#include "device/Framing.h"
#include "device/capture/CaptureFile.h"
#include "device/capture/CapturePort.h"
#include "emulator/EmulatedBus.h"
#include "device/ForwardingPort.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint8_t kGetInfo = 0xE1;

// The capture's bytes in memory; it fails every write from `failFrom` on, counting from 1.
class MemorySink final : public capture::CaptureSink {
 public:
  MemorySink(std::vector<std::uint8_t>& bytes, int& writes, int failFrom)
      : bytes_(bytes), writes_(writes), failFrom_(failFrom) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (++writes_ >= failFrom_) return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  int& writes_;
  const int failFrom_;
};

class CapturePortTest : public ::testing::Test {
 protected:
  void Start(int failFrom = 1 << 30) {
    port = std::make_unique<capture::CapturePort>(
        bus, std::make_unique<MemorySink>(bytes, writes, failFrom), [this] { ++notices; },
        [this] { return clock += 250; });
  }
  HidHandle OpenDevice() {
    const auto interfaces = bus.Enumerate();
    return port->Open(interfaces.value().front().path);
  }
  std::vector<CapturedEvent> Events() {
    std::string error;
    auto events = ReadCapture(bytes, error);
    EXPECT_EQ(error, "");
    return events;
  }

  emu::EmulatedBus bus;
  std::vector<std::uint8_t> bytes;
  int writes = 0;
  int notices = 0;
  std::atomic<std::int64_t> clock{1'700'000'000'000'000};  // read by both threads below
  std::unique_ptr<capture::CapturePort> port;
};

Report GetInfoFrame() {
  Report frame{};
  PutCommandWord(frame, kGetInfo);
  return frame;
}

std::vector<std::uint8_t> Body(std::span<const std::uint8_t> report, std::size_t size) {
  return {report.begin() + 1, report.begin() + 1 + static_cast<std::ptrdiff_t>(size)};
}

// One GET_INFO each way: the control exchange as SET_REPORT and GET_REPORT on endpoint 0,
// the stream exchange on the interrupt endpoints, each a submission and its completion
// under one URB id, after the two descriptors that name the device.
TEST_F(CapturePortTest, BothExchangesAreTheRequestsTheyAreOnTheWire) {
  bus.PlugApplicationDevice();
  Start();
  const HidHandle handle = OpenDevice();
  const Report frame = GetInfoFrame();
  Report control{};
  Report stream{};
  ASSERT_TRUE(port->SetOutputReport(handle, frame));
  ASSERT_TRUE(port->GetInputReport(handle, std::span(control).first(33)));
  ASSERT_TRUE(port->Write(handle, frame));
  ASSERT_TRUE(port->Read(handle, stream, 100));

  const auto events = Events();
  ASSERT_EQ(events.size(), 12u);
  struct Expected {
    char type;
    std::uint8_t kind, endpoint;
    std::uint32_t length;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Expected> expected = {{'S', 2, 0x00, 64, Body(frame, 64)},
                                          {'C', 2, 0x00, 64, {}},
                                          {'S', 2, 0x80, 32, {}},
                                          {'C', 2, 0x80, 32, Body(control, 32)},
                                          {'S', 1, 0x02, 64, Body(frame, 64)},
                                          {'C', 1, 0x02, 64, {}},
                                          {'S', 1, 0x81, 64, {}},
                                          {'C', 1, 0x81, 64, Body(stream, 64)}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CapturedEvent& event = events[4 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(event.type, expected[i].type);
    EXPECT_EQ(event.kind, expected[i].kind);
    EXPECT_EQ(event.endpoint, expected[i].endpoint);
    EXPECT_EQ(event.length, expected[i].length);
    EXPECT_EQ(event.data, expected[i].data);
    EXPECT_EQ(event.status, event.type == 'S' ? -115 : 0);
    EXPECT_EQ(event.urb, events[4 + i - i % 2].urb);
    EXPECT_EQ(event.hasSetup, event.type == 'S' && event.kind == 2);
    EXPECT_EQ(event.bus, 1);
    EXPECT_EQ(event.device, 1);
    EXPECT_GT(event.microseconds, events[3 + i].microseconds - (i % 2 == 0 ? 1 : 0));
  }
  EXPECT_THAT(events[4].setup, ElementsAre(0x21, 0x09, 0x00, 0x02, 0, 0, 64, 0));
  EXPECT_THAT(events[6].setup, ElementsAre(0xA1, 0x01, 0x00, 0x01, 0, 0, 32, 0));
  EXPECT_EQ(control[5] << 8 | control[6], 0x011F);  // the device answered, so data is real
}

// Each attachment gets an address, and its first open the descriptors: the ids of the mode
// it is in, marked as the capture's own.
TEST_F(CapturePortTest, EachAttachmentIsADeviceWithItsDescriptors) {
  const auto id = bus.PlugApplicationDevice();
  Start();
  port->Close(OpenDevice());
  port->Close(OpenDevice());  // the same path again: no new attachment
  ASSERT_TRUE(bus.Unplug(id));
  ASSERT_TRUE(bus.Replug(id, emu::DeviceMode::kOta));
  const HidHandle ota = OpenDevice();
  port->Close(ota);

  const auto events = Events();
  ASSERT_EQ(events.size(), 8u);
  for (const std::size_t answer : {1u, 5u}) {
    EXPECT_EQ(events[answer].data.size(), 18u);
    EXPECT_EQ(events[answer].data[1], 1);  // a device descriptor
    EXPECT_THAT(std::vector(events[answer].data.begin() + 8, events[answer].data.begin() + 12),
                ElementsAre(0x96, 0x4E, answer == 1 ? 1 : 2, 0));
    EXPECT_EQ(events[answer].device, answer == 1 ? 1 : 2);
    EXPECT_THAT(events[answer - 1].setup, ElementsAre(0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0));
    EXPECT_EQ(events[answer + 2].data[9 + 5], 3);  // HID, the interface's class
    EXPECT_FALSE(events[answer].comment.empty());
  }
}

// A call that fails completes with an error status and no data; the port's answer is the
// backend's.
TEST_F(CapturePortTest, AFailedCallCompletesWithAnErrorAndNoData) {
  bus.PlugApplicationDevice();
  Start();
  const HidHandle handle = OpenDevice();
  port->Close(handle);
  Report report{};
  EXPECT_FALSE(port->GetInputReport(handle, report));
  EXPECT_FALSE(port->Read(handle, report, 1));
  const auto events = Events();
  ASSERT_EQ(events.size(), 8u);
  for (const std::size_t completion : {5u, 7u}) {
    EXPECT_EQ(events[completion].status, -71);
    EXPECT_EQ(events[completion].length, 0u);
    EXPECT_TRUE(events[completion].data.empty());
  }
}

// A capture that can no longer be written is said once and stops; the run's calls go on.
TEST_F(CapturePortTest, AFailedWriteIsSaidOnceAndNeverStopsTheRun) {
  bus.PlugApplicationDevice();
  Start(3);  // the header and the descriptors go in, the first transfer does not
  const HidHandle handle = OpenDevice();
  const Report frame = GetInfoFrame();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(port->SetOutputReport(handle, frame));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(Events().size(), 4u);
}

// The emulated bus, with a hook that runs inside each Write before the report goes.
class HookedPort final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  std::function<void()> duringWrite;

  bool Write(HidHandle h, std::span<const std::uint8_t> r) override {
    if (duringWrite) duringWrite();
    return ForwardingPort::Write(h, r);
  }
};

// A removal closes the handle while the last transfer is under way (the hand-over's
// CMD_ENTER_OTA, after which the device leaves): that transfer still went to its device.
TEST_F(CapturePortTest, ATransferWhoseHandleClosesMeanwhileKeepsItsDevice) {
  bus.PlugApplicationDevice();
  HookedPort hooked(bus);
  capture::CapturePort captured(hooked, std::make_unique<MemorySink>(bytes, writes, 1 << 30),
                                nullptr, [this] { return clock += 250; });
  const HidHandle handle = captured.Open(bus.Enumerate().value().front().path);
  hooked.duringWrite = [&] { captured.Close(handle); };
  EXPECT_FALSE(captured.Write(handle, GetInfoFrame()));
  const auto events = Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[4].endpoint, 0x02);
  EXPECT_EQ(events[4].device, 1);
  EXPECT_EQ(events[5].device, 1);
}

// The monitor and the worker loop call at once, on their own handles: every transfer is
// whole and its two packets keep their URB id.
TEST_F(CapturePortTest, CallsFromTwoThreadsEachGoInWhole) {
  bus.PlugApplicationDevice();
  bus.PlugOtaDevice();
  Start();
  const auto interfaces = bus.Enumerate().value();
  const Report frame = GetInfoFrame();
  constexpr int kCalls = 200;
  std::vector<std::thread> threads;
  for (int device = 0; device < 2; ++device) {
    const HidHandle handle = port->Open(interfaces[static_cast<std::size_t>(device)].path);
    threads.emplace_back([&, handle] {
      Report answer{};
      for (int i = 0; i < kCalls; ++i) {
        port->SetOutputReport(handle, frame);
        port->GetInputReport(handle, std::span(answer).first(33));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto events = Events();
  ASSERT_EQ(events.size(), 8u + 2 * 2 * 2 * kCalls);
  for (std::size_t i = 8; i < events.size(); i += 2) {
    EXPECT_EQ(events[i].urb, events[i + 1].urb);
    EXPECT_EQ(events[i].device, events[i + 1].device);
  }
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the test's own, gone with it.
class CaptureFileTest : public ::testing::Test {
 protected:
  CaptureFileTest() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir = std::filesystem::temp_directory_path() / ("capture-test-" + std::to_string(stamp));
    std::filesystem::create_directories(dir);
    bus.PlugApplicationDevice();
  }
  ~CaptureFileTest() override { std::filesystem::remove_all(dir); }

  // Opens and closes the device through a capture to `name`; what was said comes back.
  std::vector<std::string> CaptureTo(const std::string& name) {
    std::vector<std::string> said;
    const auto port = capture::MakeCapturePort(
        bus, (dir / name).string(), [&](const std::string& text) { said.push_back(text); });
    const HidHandle handle = port->Open(bus.Enumerate().value().front().path);
    Report answer{};
    EXPECT_TRUE(port->Write(handle, GetInfoFrame()));
    EXPECT_TRUE(port->Read(handle, answer, 100));
    port->Close(handle);
    return said;
  }

  std::filesystem::path dir;
  emu::EmulatedBus bus;
};

// Bytes go in as they are on every system (no line ends made of a 0x0A), and a file there
// before is emptied.
TEST_F(CaptureFileTest, TheFileHoldsThePacketsAsTheyWere) {
  std::ofstream(dir / "file") << "an older capture";
  EXPECT_THAT(CaptureTo("file"), ::testing::IsEmpty());
  std::string error;
  const auto events = ReadCapture(FileBytes(dir / "file"), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[4].data[0], 0xA5);
}

// The file is opened as update.log is: a link under its name is not followed, and the run
// goes on without a capture, which is said once.
TEST_F(CaptureFileTest, ALinkIsNotFollowed) {
  std::ofstream(dir / "target") << "keep";
  std::error_code linkError;
  std::filesystem::create_symlink(dir / "target", dir / "link", linkError);
  if (linkError) GTEST_SKIP() << "this system makes no links here: " << linkError.message();
  EXPECT_THAT(CaptureTo("link"), ElementsAre(::testing::HasSubstr((dir / "link").string())));
  EXPECT_EQ(FileBytes(dir / "target"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace torva::testing
