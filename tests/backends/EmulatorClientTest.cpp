#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "EmulatorProcess.h"
#include "HostScript.h"
#include "base/Crc32.h"
#include "device/backends/EmulatorClientPort.h"
#include "emuwire/Wire.h"
#include "fakes/CauseOfFailure.h"

namespace torva::backendtest {
namespace {

using emutest::Command;
using emutest::DataFrame;
using emutest::PageCommand;
using emutest::ScriptedHost;

// An upper bound for events that normally come quickly; it is reached only when something has
// failed.
constexpr auto kHangGuard = std::chrono::seconds(20);
constexpr std::uint32_t kReadTimeoutMs = 5000;

// Copies the first `count` bytes into a vector so that they compare directly with Padded. `count`
// must not exceed the report's size.
std::vector<std::uint8_t> Head(const Report& report, std::size_t count) {
  return {report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The expected report: `head` followed by zeros up to `size` bytes.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> head, std::size_t size) {
  // resize would also cut a head longer than `size`, so the expected bytes must fit.
  head.resize(size, 0);
  return head;
}

// Every case runs over both transports: a Unix socket and loopback TCP.
class EmulatorClientTest : public ::testing::TestWithParam<Transport> {
 protected:
  // A fatal failure here keeps the test body from running, so no body ever meets a null port_.
  void SetUp() override {
    ASSERT_TRUE(emulator_.WaitReady());
    port_ = std::make_unique<EmulatorClientPort>(emulator_.SocketPath());
  }

  // The path of the first interface with these ids; waits while the device is away.
  std::string WaitForInterface(std::uint16_t vendorId, std::uint16_t productId) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      // A failed enumeration counts as an empty list and is simply tried again until the deadline.
      for (const auto& info : port_->Enumerate().value_or(std::vector<HidInterfaceInfo>{})) {
        if (info.vendorId == vendorId && info.productId == productId) return info.path;
      }
      std::this_thread::yield();
    }
    // An empty path means that the time ran out; callers have to notice it through an assertion on
    // the path or on the handle.
    return {};
  }

  // The control road. Only the first kControlInputSize bytes are handed to the port, so the rest
  // of the answer stays zero. EXPECT is used because ASSERT cannot return from a function with a
  // result; after a failure the caller goes on and compares whatever the buffer holds.
  Report Control(HidHandle handle, const Report& frame) {
    Report answer{};
    EXPECT_TRUE(port_->SetOutputReport(handle, frame));
    EXPECT_TRUE(port_->GetInputReport(handle, std::span(answer).first(kControlInputSize)));
    return answer;
  }

  // The stream road: the same exchange through Write and Read, with the whole report as the buffer
  // and a limit of 5 seconds on the answer.
  Report Stream(HidHandle handle, const Report& frame) {
    Report answer{};
    EXPECT_TRUE(port_->Write(handle, frame));
    EXPECT_TRUE(port_->Read(handle, answer, kReadTimeoutMs));
    return answer;
  }

  // Declared before port_, so it is destroyed after it: the port lets go while its server still
  // runs.
  EmulatorProcess emulator_{{}, GetParam()};
  std::unique_ptr<EmulatorClientPort> port_;
};

INSTANTIATE_TEST_SUITE_P(Transports, EmulatorClientTest,
                         ::testing::Values(Transport::kUnixSocket, Transport::kTcp),
                         [](const auto& param) {
                           // The suffix of the generated test name, which may hold only letters,
                           // digits and underscores and must differ for each value.
                           return param.param == Transport::kTcp ? "Tcp" : "UnixSocket";
                         });

TEST_P(EmulatorClientTest, DefaultBusHoldsTheDeviceAndAForeignOne) {
  const auto interfaces = port_->Enumerate();
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 2u);
  EXPECT_EQ((*interfaces)[0].vendorId, 0x4E96);
  EXPECT_EQ((*interfaces)[0].productId, 1);
  EXPECT_NE((*interfaces)[1].vendorId, 0x4E96);
  // The foreign device opens like the other one; the port does not filter by vendor id.
  const HidHandle handle = port_->Open((*interfaces)[1].path);
  HidAttributes attributes;
  ASSERT_TRUE(port_->GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.vendorId, (*interfaces)[1].vendorId);
  EXPECT_EQ(port_->Open("emu/no-such-device"), kInvalidHandle);
  // LOCATION: each device's place, and none for a path that names nothing present.
  EXPECT_EQ(port_->PlaceOf((*interfaces)[0].path), "1-1");
  EXPECT_EQ(port_->PlaceOf((*interfaces)[1].path), "1-2");
  EXPECT_EQ(port_->PlaceOf("emu/no-such-device"), std::nullopt);
}

// A host's whole road through the socket: identification in application mode, one page
// programmed, the hand-over, identification in OTA mode and the first pieces of the package.
TEST_P(EmulatorClientTest, ScriptedHostSequenceGetsExactAnswers) {
  std::mutex mutex;
  std::condition_variable changed;
  int removals = 0;
  ASSERT_TRUE(port_->WatchRemovals([&] {
    std::lock_guard lock(mutex);
    ++removals;
    changed.notify_all();
  }));

  const std::string appPath = WaitForInterface(0x4E96, 1);
  const HidHandle app = port_->Open(appPath);
  ASSERT_NE(app, kInvalidHandle);
  const std::vector<std::uint8_t> appInfo = {0x00, 0xA5, 0xE1, 0x5A, 0x1E, 0x01, 0x1F, 0x01, 0x14,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x01, 0x00};
  EXPECT_EQ(Head(Control(app, Command(CMD_GET_INFO)), 33), Padded(appInfo, 33));
  EXPECT_EQ(Head(Stream(app, Command(CMD_GET_INFO)), 65), Padded(appInfo, 65));

  const auto image = emutest::TestImage();
  const auto erase = [&](std::uint32_t page) {
    EXPECT_EQ(
        Head(Stream(app, PageCommand(CMD_ERASE, page * 512, static_cast<std::uint8_t>(page))), 65),
        Padded({0x00, 0xA5, 0xE3, 0x5A, 0x1C}, 65));
    for (std::uint32_t chunk = 0; chunk < 8; ++chunk) {
      ASSERT_TRUE(
          port_->Write(app, DataFrame(std::span(image).subspan(page * 512 + chunk * 64, 64))));
    }
  };
  erase(16);
  erase(0);
  EXPECT_EQ(Head(Stream(app, Command(CMD_WRITE_DATA)), 65),
            Padded({0x00, 0xA5, 0xE4, 0x5A, 0x1B}, 65));
  std::vector<std::uint8_t> checksum = {0x00, 0xA5, 0xE5, 0x5A, 0x1A, 0, 0, 0, 0};
  PutLe32(checksum, 5, Crc32(std::span(image.data(), 512)));
  EXPECT_EQ(Head(Stream(app, PageCommand(CMD_WRITE_FLASH, 0, 1)), 65), Padded(checksum, 65));

  ASSERT_TRUE(port_->Write(app, Command(CMD_ENTER_OTA)));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kHangGuard, [&] { return removals == 1; }));
  }
  EXPECT_FALSE(port_->SetOutputReport(app, Command(CMD_GET_INFO)));
  EXPECT_EQ(port_->Open(appPath), kInvalidHandle);
  port_->Close(app);

  const std::string otaPath = WaitForInterface(0x4E96, 2);
  ASSERT_FALSE(otaPath.empty());
  EXPECT_NE(otaPath, appPath);
  const HidHandle ota = port_->Open(otaPath);
  EXPECT_EQ(Head(Control(ota, emutest::Offer(0x12300)), 33),
            Padded({0x00, 0xA5, 0xE3, 0x5A, 0x1C}, 33));
  EXPECT_EQ(Head(Control(ota, Command(CMD_GET_INFO)), 33),
            Padded({0x00, 0xA5, 0xE1, 0x5A, 0x1E, 0x01, 0x1F, 0x00, 0x22, 0x01, 0x00}, 33));

  const auto package = emutest::TestPackage(0x12300);
  const std::uint32_t xmlSize = GetLe32(package, 32 + 20);
  const std::uint32_t expected[3][3] = {{1, 0, 512}, {2, 512, xmlSize}, {3, 1024, 1536}};
  std::size_t answerFrames = 0;
  for (const auto& [sequence, offset, length] : expected) {
    std::vector<std::uint8_t> request = {0x00, 0xA5, 0xE2, 0x5A, 0x1D};
    request.resize(17, 0);
    PutLe32(request, 5, sequence);
    PutLe32(request, 9, offset);
    PutLe32(request, 13, length);
    ASSERT_EQ(Head(Control(ota, Command(CMD_OTA_POLL)), 33), Padded(request, 33));
    for (const Report& frame : ScriptedHost::AnswerFrames(package, sequence, offset, length)) {
      ASSERT_TRUE(port_->SetOutputReport(ota, frame));
      ++answerFrames;
    }
  }

  RawConnection harness(emulator_.SocketPath());
  EXPECT_EQ(harness.Control("violations 1"),
            std::make_pair(std::uint8_t{0}, std::string("none\n")));
  const std::string counters = harness.Control("counters 1").second;
  EXPECT_NE(counters.find("pieces-accepted 3\n"), std::string::npos) << counters;
  // 23 reports up to the hand-over, then the offer, the information request and 3 polls.
  EXPECT_NE(counters.find("output-reports " + std::to_string(23 + 5 + answerFrames) + "\n"),
            std::string::npos)
      << counters;
  EXPECT_NE(counters.find("\nreads 11\n"), std::string::npos) << counters;
  EXPECT_TRUE(port_->WatchRemovals({}));
}

TEST_P(EmulatorClientTest, ClosedHandleFailsAndIsNeverHandedOutAgain) {
  const std::string path = WaitForInterface(0x4E96, 1);
  const HidHandle first = port_->Open(path);
  port_->Close(first);
  HidAttributes attributes;
  EXPECT_FALSE(port_->GetAttributes(first, attributes));
  // The same device is opened again, yet the number must differ: a stale copy of the first handle
  // must not reach the new opening.
  const HidHandle second = port_->Open(path);
  EXPECT_NE(second, first);
  EXPECT_TRUE(port_->GetAttributes(second, attributes));
  EXPECT_FALSE(port_->GetAttributes(kNoDevice, attributes));
  EXPECT_FALSE(port_->GetAttributes(kInvalidHandle, attributes));
}

// The server closes a pooled connection left idle past its read deadline, but never one that
// holds a device open: the search goes on, and the open device stays usable.
TEST_P(EmulatorClientTest, AnOpenDeviceAndTheSearchOutlastTheServersReadDeadline) {
  // A separate emulator is needed here because the fixture's one runs without a read deadline
  // option.
  EmulatorProcess emulator({"--read-deadline", "300"}, GetParam());
  ASSERT_TRUE(emulator.WaitReady());
  EmulatorClientPort port(emulator.SocketPath());
  const auto interfaces = port.Enumerate();
  ASSERT_TRUE(interfaces && !interfaces->empty());
  const std::string path = (*interfaces)[0].path;
  const HidHandle handle = port.Open(path);
  ASSERT_NE(handle, kInvalidHandle);
  // The marker connects after the port's last call and sends nothing. Its idle time therefore
  // began later than the pooled connection's, and once the server closes the marker, the pooled
  // one has been idle for at least as long. This replaces a fixed sleep.
  RawConnection marker(emulator.SocketPath());
  ASSERT_TRUE(marker.ClosedByServer()) << "the deadline passed for the pooled connection too";

  HidAttributes attributes;
  EXPECT_TRUE(port.GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.productId, 1);
  // The search must succeed although the connection it used before may have been closed meanwhile.
  EXPECT_TRUE(port.Enumerate());
  EXPECT_EQ(port.PlaceOf(path), "1-1");
}

// A server that answers every request with the first bytes of a reply and then nothing.
class StuckServer {
 public:
  // The thread starts only after bind and listen have succeeded, so a client may connect as soon
  // as the constructor returns. `replyBytes` must not exceed the length of the reply built in
  // Serve.
  explicit StuckServer(std::size_t replyBytes)
      : directory_(EmulatorProcess::TemporaryDirectory()), replyBytes_(replyBytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Path();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listenFd_, 4) == 0) {
      acceptor_ = std::thread([this] { Serve(); });
    }
  }
  ~StuckServer() {
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes the accept
    // The thread is joined before connections_ is walked, since Serve appends to it without a
    // lock.
    if (acceptor_.joinable()) acceptor_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listenFd_);
    ::unlink(Path().c_str());
    ::rmdir(directory_.c_str());
  }
  std::string Path() const { return directory_ + "/stuck.sock"; }

 private:
  void Serve() {
    for (int fd; (fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      // The descriptor is kept open until the destructor. Closing it here would show the client an
      // end of stream at once, and its own time limit would go untested.
      connections_.push_back(fd);
      std::uint8_t type = 0;
      std::vector<std::uint8_t> body;
      if (emuwire::ReceiveMessage(fd, type, body) != emuwire::Received::kMessage) continue;
      const auto reply = emuwire::MessageWriter(static_cast<std::uint8_t>(type | emuwire::kReplyBit))
                             .U8(0)
                             .U32(7)
                             .Finish();
      // Sends only the beginning of a well-formed reply. Each connection is answered once; the
      // loop then returns to accept.
      emuwire::SendAll(fd, reply.data(), replyBytes_);
    }
  }

  const std::string directory_;
  const std::size_t replyBytes_;
  int listenFd_ = -1;
  std::thread acceptor_;
  std::vector<int> connections_;
};

// Cut inside the length, after it, and inside the body: the call fails once the reply's time
// is up, instead of waiting for the rest for ever.
TEST(EmulatorClientAgainstAStuckServer, AReplyCutShortFailsTheCallInTime) {
  constexpr auto kAllowance = std::chrono::milliseconds(200);
  for (const std::size_t replyBytes : {2u, 4u, 7u}) {
    SCOPED_TRACE(replyBytes);
    StuckServer server(replyBytes);
    EmulatorClientPort port(server.Path(), kAllowance);
    // There is no check of the elapsed time: a call that ignored its allowance would hang the test
    // here.
    EXPECT_FALSE(port.Enumerate());
    EXPECT_EQ(port.Open("emu/hidraw0"), kInvalidHandle);
  }
}

// Each failure leaves the server's reason, or the connection's, for the engine to report.
TEST(EmulatorClientCauses, FailuresLeaveTheirCause) {
  EmulatorProcess emulator({"--fault", "fail-send=1", "--fault", "silent-read=1",
                            "--control-stall", "20"});
  ASSERT_TRUE(emulator.WaitReady());
  EmulatorClientPort port(emulator.SocketPath());
  const auto interfaces = port.Enumerate().value_or(std::vector<HidInterfaceInfo>{});
  // The bus also holds a foreign device, so the right one is picked by its vendor id.
  const auto ours = std::find_if(interfaces.begin(), interfaces.end(),
                                 [](const HidInterfaceInfo& i) { return i.vendorId == 0x4E96; });
  ASSERT_NE(ours, interfaces.end());
  const HidHandle handle = port.Open(ours->path);
  Report report{};
  using torva::testing::CauseOfFailure;
  EXPECT_EQ(CauseOfFailure(port.SetOutputReport(handle, report)),
            "emulator: the device is gone or failed the call");
  EXPECT_EQ(CauseOfFailure(port.Read(handle, report, 10)), "emulator: no report within the time");
  port.Close(handle);
  // This cause has no "emulator:" prefix, unlike the two before it.
  EXPECT_EQ(CauseOfFailure(port.Write(handle, report)),
            "the device is not open");
}

TEST(EmulatorClientWithoutServer, EveryCallFailsAndNothingHangs) {
  const std::string directory = EmulatorProcess::TemporaryDirectory();
  // A path nobody listens on, a TCP port nobody listens on (the emulator's, once it has
  // gone), and addresses that are neither.
  std::string closedPort;
  {
    // The emulator runs only to obtain a port number. Leaving the block stops it and waits for its
    // exit, so the port has no listener when the loop tries it.
    EmulatorProcess gone({}, Transport::kTcp);
    ASSERT_TRUE(gone.WaitReady());
    closedPort = gone.SocketPath();
  }
  for (const std::string& address :
       {directory + "/nobody.sock", closedPort, std::string("tcp:127.0.0.1:0"),
        std::string("tcp:127.0.0.1"), std::string("tcp:no-such-host.invalid:1")}) {
    // Constructing the port succeeds even for an unusable address; the failure shows up in the
    // calls.
    EmulatorClientPort port(address);
    EXPECT_FALSE(port.Enumerate()) << address;
    EXPECT_EQ(port.Open("emu/hidraw0"), kInvalidHandle) << address;
    EXPECT_FALSE(port.WatchRemovals([] {})) << address;
  }
  ::rmdir(directory.c_str());
}

// A server of the test's own on loopback TCP that answers every report request of one
// connection with the same bytes, as a server whose reports come short would.
class ReportServer {
 public:
  explicit ReportServer(std::vector<std::uint8_t> report) : report_(std::move(report)) {
    emuwire::TcpAddress bound;
    std::string error;
    // Port 0 lets the system choose; `bound` receives the real port, and address_ is set from it
    // before the thread starts.
    listener_ = emuwire::ListenTcp({emuwire::kLoopbackHost, 0}, bound, error);
    address_ = emuwire::FormatTcpAddress(bound);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ReportServer() {
    // Waits for Serve, which ends when the client's side of the connection closes, or after 5
    // seconds without a client. The port in the test is declared after the server and so goes
    // first.
    thread_.join();
    emuwire::CloseSocket(listener_);
  }
  const std::string& Address() const { return address_; }

 private:
  void Serve() {
    // Without this limit a test that never connects would block in accept, and the destructor with
    // it.
    if (emuwire::WaitReadable(listener_, emuwire::kNoWaitHandle, 5000) !=
        emuwire::Readiness::kReadable) {
      return;
    }
    // A single connection is accepted; calls sent over a second one would wait unanswered.
    const emuwire::SocketHandle connection = ::accept(listener_, nullptr, nullptr);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    while (emuwire::ReceiveMessage(connection, type, body) == emuwire::Received::kMessage) {
      emuwire::MessageWriter reply(static_cast<std::uint8_t>(type | emuwire::kReplyBit));
      // Each reply starts with a zero status. An open adds the number 1 as its handle, a read or
      // an input report adds the prepared bytes, and other requests get the status alone.
      reply.U8(0);
      if (type == static_cast<std::uint8_t>(emuwire::Type::kOpen)) reply.U32(1);
      if (type == static_cast<std::uint8_t>(emuwire::Type::kRead) ||
          type == static_cast<std::uint8_t>(emuwire::Type::kGetInputReport)) {
        reply.Bytes(report_);
      }
      emuwire::SendMessage(connection, reply.Finish());
    }
    emuwire::CloseSocket(connection);
  }

  const std::vector<std::uint8_t> report_;
  emuwire::SocketHandle listener_ = emuwire::kNoSocket;
  std::string address_;
  std::thread thread_;
};

// A report shorter than the buffer is kept and the rest of the buffer cleared, so nothing of
// the report before it survives; a reply without a byte is a failed read.
TEST(EmulatorClientShortReports, WhatCameIsKeptAndTheRestCleared) {
  for (const std::vector<std::uint8_t>& came :
       {std::vector<std::uint8_t>{0, 0x11, 0x22}, std::vector<std::uint8_t>{}}) {
    ReportServer server(came);
    EmulatorClientPort port(server.Address());
    const HidHandle handle = port.Open("emu/hidraw0");
    ASSERT_NE(handle, kInvalidHandle);
    Report stream;
    // A value other than zero makes both outcomes visible: bytes that were cleared read 0, bytes
    // left alone read 0xEE. For the three-byte report the buffer must become 00 11 22 and then
    // zeros.
    stream.fill(0xEE);
    Report input;
    input.fill(0xEE);
    EXPECT_EQ(port.Read(handle, stream, 10), !came.empty());
    EXPECT_EQ(port.GetInputReport(handle, std::span(input).first(kControlInputSize)),
              !came.empty());
    // A failed read leaves the buffer as it was.
    const auto expected = [&came](std::size_t size) {
      return came.empty() ? std::vector<std::uint8_t>(size, 0xEE) : Padded(came, size);
    };
    EXPECT_EQ(Head(stream, kReportSize), expected(kReportSize));
    EXPECT_EQ(Head(input, kControlInputSize), expected(kControlInputSize));
  }
}

}  // namespace
}  // namespace torva::backendtest
