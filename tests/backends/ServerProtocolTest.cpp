/*
 * Starts the emulator's server as a program of its own and speaks the wire protocol to it over raw
 * socket connections, so the framing, the status bytes and the closing of connections are checked
 * from the client's side. The fixture waits until its server is ready, then the tests take a
 * device path from ENUMERATE, turn it into a handle with OPEN and use that handle in further
 * requests. A handle lives no longer than the connection that opened it, so that connection has to
 * outlast its use. Text commands sent through Control change the emulated bus under the open
 * handles. The tests at the end run the program with chosen options and check its exit status, its
 * help text or the state it starts in.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "BusServer.h"
#include "EmulatorProcess.h"
#include "emuwire/Wire.h"

namespace torva::backendtest {
namespace {

using emuwire::MessageReader;
using emuwire::MessageWriter;
using emuwire::Type;

// Bounds the polling loop of the handle test, so a server that keeps a dead connection's handles
// makes the check after the loop fail instead of hanging the test.
constexpr auto kHangGuard = std::chrono::seconds(20);

std::uint8_t Code(Type type) {
  return static_cast<std::uint8_t>(type);
}

class ServerProtocolTest : public ::testing::Test {
 protected:
  // The options must be known here because emulator_ is built before SetUp waits for the server; a
  // derived fixture chooses its server's flags by passing them up.
  explicit ServerProtocolTest(const std::vector<std::string>& options = {})
      : emulator_(options) {}
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may take a ready
  // server for granted.
  void SetUp() override { ASSERT_TRUE(emulator_.WaitReady()); }

  // The path of the TORVA-LX2 the server starts with.
  std::string DevicePath(RawConnection& connection) {
    // The reply has no status byte: it starts with the device count, followed by vendor id,
    // product id and path for each device. Only the first entry is read. No reply, a count of zero
    // or a body cut short gives an empty path.
    const auto body =
        connection.Request(Code(Type::kEnumerate), MessageWriter(Type::kEnumerate).Finish());
    if (!body) return {};
    MessageReader reader(*body);
    std::uint16_t count = 0, vendorId = 0, productId = 0;
    std::string path;
    if (!reader.U16(count) || count == 0 || !reader.U16(vendorId) || !reader.U16(productId) ||
        !reader.Text(path)) {
      return {};
    }
    return path;
  }

  // The status byte of a reply, or 0xFF when none came.
  static std::uint8_t Status(const std::optional<std::vector<std::uint8_t>>& body) {
    // 0xFF lies outside the statuses 0 to 3 that the tests expect, so a lost connection or an
    // empty body cannot pass for an answer.
    return body && !body->empty() ? (*body)[0] : 0xFF;
  }

  // Gives 0 for any failure, which the callers take as "no handle". A refused OPEN also has a
  // five-byte body, one status byte and a zero handle, so the status is checked as well as the
  // size.
  std::uint32_t OpenOn(RawConnection& connection, const std::string& path) {
    const auto body =
        connection.Request(Code(Type::kOpen), MessageWriter(Type::kOpen).Text(path).Finish());
    if (Status(body) != 0 || body->size() != 5) return 0;
    MessageReader reader(*body);
    std::uint8_t status = 0;
    std::uint32_t handle = 0;
    reader.U8(status);
    reader.U32(handle);
    return handle;
  }

  // Serves the requests whose whole body is the handle, such as CLOSE and GET_ATTRIBUTES.
  static std::vector<std::uint8_t> WithHandle(Type type, std::uint32_t handle) {
    return MessageWriter(type).U32(handle).Finish();
  }

  // The flash id that the control read finds after CMD_GET_INFO went out as a WRITE, the
  // stream exchange's request (0 when the read finds no answer there).
  std::uint16_t FlashIdReadAfterAStreamReport() {
    // The connection is local, so the handle opened on it goes when this helper returns.
    RawConnection connection(emulator_.SocketPath());
    const std::uint32_t handle = OpenOn(connection, DevicePath(connection));
    std::vector<std::uint8_t> frame(65, 0);
    // Byte 0 is the report id, so the command starts at byte 1. Bytes 3 and 4 are the bitwise
    // complements of bytes 1 and 2: 0xA5 with 0x5A, 0xE1 with 0x1E.
    frame[1] = 0xA5, frame[2] = 0xE1, frame[3] = 0x5A, frame[4] = 0x1E;
    EXPECT_EQ(Status(connection.Request(
                  Code(Type::kWrite), MessageWriter(Type::kWrite).U32(handle).Bytes(frame).Finish())),
              0);
    const auto body = connection.Request(
        Code(Type::kGetInputReport),
        MessageWriter(Type::kGetInputReport).U32(handle).U16(33).U8(0).Finish());
    // A good reply is 36 bytes: status, a two-byte length and the 33 bytes asked for. A failed
    // read gives 0xFFFF, which keeps it apart from the 0 of a read that worked but found no
    // answer.
    if (Status(body) != 0 || body->size() != 1u + 2u + 33u) return 0xFFFF;
    // The report starts at body[3], so body[8] and body[9] are its bytes 5 and 6. The high byte
    // comes first: 0x01 and 0x1F make 0x011F.
    return static_cast<std::uint16_t>((*body)[8] << 8 | (*body)[9]);
  }

  EmulatorProcess emulator_;
};

// Any connection may use a handle while the connection that opened it lasts; it dies with
// that connection, so a client that never closes what it opened holds nothing once it goes.
TEST_F(ServerProtocolTest, HandlesAreSharedWhileTheirConnectionLastsAndDieWithIt) {
  // Held by pointer so that the test can end this connection while `user` stays connected.
  auto opener = std::make_unique<RawConnection>(emulator_.SocketPath());
  RawConnection user(emulator_.SocketPath());
  const std::uint32_t handle = OpenOn(*opener, DevicePath(*opener));
  ASSERT_NE(handle, 0u);
  const auto attributes = [&] {
    return user.Request(Code(Type::kGetAttributes), WithHandle(Type::kGetAttributes, handle));
  };
  const auto body = attributes();
  ASSERT_TRUE(body);
  // Status 0, then vendor 0x4E96 and product 0x0001, each with its low byte first.
  EXPECT_EQ(*body, (std::vector<std::uint8_t>{0x00, 0x96, 0x4E, 0x01, 0x00}));

  opener.reset();
  // The server notices the closed socket in its own time, so the request is repeated until its
  // status is no longer 0. Losing the user's connection would also end the loop, with 0xFF, and
  // the check for 1 then fails.
  const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
  while (Status(attributes()) == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();  // the server has yet to see the connection end
  }
  EXPECT_EQ(Status(attributes()), 1) << "no such handle";
}

// A connection holds at most one handle for each device the bus can hold; OPEN past that
// answers "the call failed", and a CLOSE makes room again. Other connections are not held up.
TEST_F(ServerProtocolTest, OpenPastTheHandleCapFailsUntilOneIsClosed) {
  RawConnection connection(emulator_.SocketPath());
  const std::string path = DevicePath(connection);
  // Returns the whole reply, where OpenOn would fold every failure into 0 and hide the status this
  // test is about.
  const auto open = [&](RawConnection& on) {
    return on.Request(Code(Type::kOpen), MessageWriter(Type::kOpen).Text(path).Finish());
  };
  std::vector<std::uint32_t> handles;
  // The same path is opened each time: one device may have many handles, and each of them counts
  // towards the cap.
  for (std::size_t i = 0; i < emu::ConnectionLimits{}.maxHandles; ++i) {
    handles.push_back(OpenOn(connection, path));
    ASSERT_NE(handles.back(), 0u) << "open " << i;
  }
  EXPECT_EQ(*open(connection), (std::vector<std::uint8_t>{2, 0, 0, 0, 0}));
  RawConnection other(emulator_.SocketPath());
  EXPECT_EQ(Status(open(other)), 0);

  // Which handle is closed does not matter, but index 7 needs a cap of at least eight. One CLOSE
  // frees one place, so the next OPEN succeeds and the one after it fails again.
  ASSERT_EQ(Status(connection.Request(Code(Type::kClose), WithHandle(Type::kClose, handles[7]))),
            0);
  EXPECT_EQ(Status(open(connection)), 0);
  EXPECT_EQ(Status(open(connection)), 2);
}

// Status 1 means the handle or path is not known, 2 that the handle is known but its device has
// left the bus, and 3 that the wait ran out. The order matters: the timeout needs the device
// attached, and the last checks need it unplugged.
TEST_F(ServerProtocolTest, StatusTellsUnknownFromGoneFromTimedOut) {
  RawConnection connection(emulator_.SocketPath());
  const std::string path = DevicePath(connection);
  const std::uint32_t handle = OpenOn(connection, path);
  ASSERT_NE(handle, 0u);
  // Asks for 65 bytes with a wait of 10, short because no report is coming.
  const auto read = [&](std::uint32_t h) {
    return connection.Request(Code(Type::kRead),
                              MessageWriter(Type::kRead).U32(h).U16(65).U32(10).Finish());
  };
  EXPECT_EQ(Status(read(handle)), 3) << "nothing queued: the wait ran out";
  EXPECT_EQ(Status(read(handle + 1000)), 1);
  EXPECT_EQ(Status(connection.Request(Code(Type::kOpen),
                                      MessageWriter(Type::kOpen).Text("emu/none").Finish())),
            1);
  EXPECT_EQ(Status(connection.Request(Code(Type::kClose), WithHandle(Type::kClose, handle + 1000))),
            1);

  // Unplugging leaves the handle in place, so calls on it answer 2 and CLOSE still succeeds. The
  // path is forgotten at once, so a new OPEN answers 1.
  ASSERT_EQ(connection.Control("unplug 1").first, 0);
  EXPECT_EQ(Status(read(handle)), 2);
  EXPECT_EQ(Status(connection.Request(Code(Type::kGetAttributes),
                                      WithHandle(Type::kGetAttributes, handle))),
            2);
  EXPECT_EQ(
      Status(connection.Request(Code(Type::kOpen), MessageWriter(Type::kOpen).Text(path).Finish())),
      1);
  EXPECT_EQ(Status(connection.Request(Code(Type::kClose), WithHandle(Type::kClose, handle))), 0);
}

// Sends the request with SET_OUTPUT_REPORT and fetches the answer with GET_INPUT_REPORT, so both
// halves go through the control exchange and the device has an answer ready there.
TEST_F(ServerProtocolTest, InputReportComesBackWithTheAskedLengthAndReportId) {
  RawConnection connection(emulator_.SocketPath());
  const std::uint32_t handle = OpenOn(connection, DevicePath(connection));
  std::vector<std::uint8_t> frame(65, 0);
  frame[1] = 0xA5, frame[2] = 0xE1, frame[3] = 0x5A, frame[4] = 0x1E;
  ASSERT_EQ(Status(connection.Request(
                Code(Type::kSetOutputReport),
                MessageWriter(Type::kSetOutputReport).U32(handle).Bytes(frame).Finish())),
            0);
  const auto body =
      connection.Request(Code(Type::kGetInputReport),
                         MessageWriter(Type::kGetInputReport).U32(handle).U16(33).U8(0).Finish());
  ASSERT_TRUE(body);
  ASSERT_EQ(body->size(), 1u + 2u + 33u);
  // Low byte of the report length. The report follows at body[3] with its id, so body[5] is report
  // byte 2, where the answer repeats the command 0xE1 that the request had at the same index.
  EXPECT_EQ((*body)[1], 33);
  EXPECT_EQ((*body)[3], 0x00);
  EXPECT_EQ((*body)[5], 0xE1);
  // The flash id, high byte first, in the same two bytes that FlashIdReadAfterAStreamReport reads.
  EXPECT_EQ((*body)[8], 0x01);
  EXPECT_EQ((*body)[9], 0x1F);
}

// The device answers on the pipe it was asked on, unless told to answer on any pipe, as a
// firmware may that treats every output report the same.
TEST_F(ServerProtocolTest, AStreamReportIsNotAnsweredToTheControlRead) {
  // 0 says that the read itself succeeded with its full length and carried no id; a refused read
  // would give 0xFFFF and fail here.
  EXPECT_EQ(FlashIdReadAfterAStreamReport(), 0u);
}

// Repeats the fixture with a server that was told to answer on any pipe, so the same helper gives
// the other result.
class ServerAnyPipeTest : public ServerProtocolTest {
 protected:
  ServerAnyPipeTest() : ServerProtocolTest({"--answer-any-pipe"}) {}
};

TEST_F(ServerAnyPipeTest, AStreamReportIsAnsweredToTheControlReadToo) {
  // The same id that the control exchange returns, now reached by a request sent with WRITE.
  EXPECT_EQ(FlashIdReadAfterAStreamReport(), 0x011Fu);
}

TEST_F(ServerProtocolTest, MalformedMessageClosesOnlyItsConnection) {
  // Each case is a raw frame: a four-byte length, low byte first, that counts the type byte and
  // the fields after it. {0x01, 0x10, 0, 0} is 0x1001, or 4097, one past the limit. In the path
  // case the length 4 covers the type, a text length of 5 and a single character, so the text runs
  // past the body.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"length zero", {0, 0, 0, 0}},
      {"length over 4096", {0x01, 0x10, 0, 0}},
      {"unknown type", {1, 0, 0, 0, 0x42}},
      {"a reply type", {1, 0, 0, 0, 0x81}},
      {"an event", {1, 0, 0, 0, 0x90}},
      {"path longer than the body", {4, 0, 0, 0, 0x02, 5, 0, 'e'}},
      {"handle cut short", {3, 0, 0, 0, 0x03, 1, 0}},
      {"bytes after the fields", {2, 0, 0, 0, 0x01, 0x00}},
      {"subscribe with a body", {2, 0, 0, 0, 0x09, 0x00}},
      {"read without its timeout", {7, 0, 0, 0, 0x08, 1, 0, 0, 0, 65, 0}},
  };
  // Opened before the bad messages and used after them: its handle must still answer, which shows
  // that the other connections ended alone.
  RawConnection bystander(emulator_.SocketPath());
  const std::uint32_t handle = OpenOn(bystander, DevicePath(bystander));
  ASSERT_NE(handle, 0u);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Every case needs a new connection because the server closes the one before it.
    RawConnection hostile(emulator_.SocketPath());
    ASSERT_TRUE(hostile.SendBytes(bytes));
    EXPECT_TRUE(hostile.ClosedByServer());
  }
  EXPECT_EQ(Status(bystander.Request(Code(Type::kGetAttributes),
                                     WithHandle(Type::kGetAttributes, handle))),
            0);
}

// Random bytes, random lengths and random well-framed messages on many connections: each
// may end its own connection, none may take the server down.
TEST_F(ServerProtocolTest, FuzzedInputNeverTakesTheServerDown) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  for (int round = 0; round < 300; ++round) {
    RawConnection hostile(emulator_.SocketPath());
    ASSERT_TRUE(hostile.Connected()) << "round " << round;
    std::vector<std::uint8_t> bytes(random() % 80);
    for (auto& b : bytes) b = byte();
    if (round % 2 == 0 && bytes.size() > 5) {  // a frame the server reads whole
      // The length leaves out its own four bytes: 20 random bytes become a frame of length 16,
      // written 0x10, 0, 0, 0.
      const auto length = static_cast<std::uint32_t>(bytes.size() - 4);
      for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
      // Gives a type from 1 to 12. SUBSCRIBE and READ are replaced with ENUMERATE, so a
      // well-framed round neither subscribes nor asks for a wait of random length.
      bytes[4] = static_cast<std::uint8_t>(1 + random() % 12);
      if (bytes[4] == Code(Type::kSubscribe) || bytes[4] == Code(Type::kRead))
        bytes[4] = Code(Type::kEnumerate);
    }
    // A send that fails does not fail the round; what counts is whether the server still answers
    // after the loop.
    hostile.SendBytes(bytes);
  }
  RawConnection after(emulator_.SocketPath());
  EXPECT_FALSE(DevicePath(after).empty());
  // Holds the answer to `list`, of which only the status is checked.
  const auto violations = after.Control("list");
  EXPECT_EQ(violations.first, 0);
}

// A client past the server's connection limit waits in the listen queue and is served as
// soon as another connection ends; it is never turned away.
TEST_F(ServerProtocolTest, ClientsPastTheConnectionLimitWaitTheirTurn) {
  constexpr int kWaiting = 4;  // well inside the listen queue
  std::vector<std::unique_ptr<RawConnection>> held;
  // Connected() holds for the waiting clients too, because the system completes a connect as soon
  // as it is in the listen queue.
  for (int i = 0; i < emu::BusServer::kMaxConnections + kWaiting; ++i) {
    held.push_back(std::make_unique<RawConnection>(emulator_.SocketPath()));
    ASSERT_TRUE(held.back()->Connected()) << "connection " << i;
  }
  // The first connections are surely being served; ending some frees the waiters' places.
  held.erase(held.begin(), held.begin() + kWaiting);
  // Counts back from the end, so it asks the connections made last, the ones that had to wait.
  // After the erase exactly kMaxConnections are left, so all of them can be served at once.
  for (int i = 1; i <= kWaiting; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(DevicePath(*held[held.size() - static_cast<std::size_t>(i)]).empty());
  }
}

// The read deadline shortened, so that the tests wait little for it.
class ServerDeadlineTest : public ServerProtocolTest {
 protected:
  ServerDeadlineTest() : ServerProtocolTest({"--read-deadline", "500"}) {}
};

// A connection that keeps the server waiting is closed after the read deadline: one that says
// nothing while it holds no device open, and any that stops in the middle of a message. One
// that holds a device open, or has subscribed, may stay silent.
TEST_F(ServerDeadlineTest, OnlyConnectionsThatHoldNothingOrStopHalfwayAreClosed) {
  // Announces 9 bytes, the type, a text length of 6 and six characters, but sends only two of the
  // characters. The server is left waiting for four more bytes, where a malformed frame would be
  // refused at once.
  const std::vector<std::uint8_t> openCutShort = {9, 0, 0, 0, 0x02, 6, 0, 'e', 'm'};
  RawConnection holder(emulator_.SocketPath());
  const std::string path = DevicePath(holder);
  const std::uint32_t handle = OpenOn(holder, path);
  RawConnection subscriber(emulator_.SocketPath());
  ASSERT_EQ(
      Status(subscriber.Request(Code(Type::kSubscribe), MessageWriter(Type::kSubscribe).Finish())),
      0);
  RawConnection holderHalfway(emulator_.SocketPath());
  // Holds a device open and then stops halfway, which shows that an open handle excuses silence
  // between messages but not inside one.
  ASSERT_NE(OpenOn(holderHalfway, path), 0u);
  ASSERT_TRUE(holderHalfway.SendBytes(openCutShort));
  RawConnection halfway(emulator_.SocketPath());
  ASSERT_TRUE(halfway.SendBytes(openCutShort));
  RawConnection silent(emulator_.SocketPath());

  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(halfway.ClosedByServer());
  EXPECT_TRUE(holderHalfway.ClosedByServer());
  // The holder and the subscriber have been silent for longer than `silent` was.
  EXPECT_EQ(Status(holder.Request(Code(Type::kGetAttributes),
                                  WithHandle(Type::kGetAttributes, handle))),
            0);
  // The removal must reach the subscriber as an event, so its subscription has outlived the
  // deadline too.
  ASSERT_EQ(holder.Control("unplug 1").first, 0);
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  EXPECT_EQ(emuwire::ReceiveMessage(subscriber.Fd(), type, body, 20000),
            emuwire::Received::kMessage);
  EXPECT_EQ(type, Code(Type::kEvent));
}

// As many clients as the server serves connect and say nothing; the read deadline ends them,
// so the next client is served instead of waiting for ever.
TEST_F(ServerDeadlineTest, SilentClientsCannotLockOthersOut) {
  std::vector<std::unique_ptr<RawConnection>> silent;
  // Takes exactly as many places as the server has, so `late` gets its answer only after the
  // deadline has ended one of these.
  for (int i = 0; i < emu::BusServer::kMaxConnections; ++i) {
    silent.push_back(std::make_unique<RawConnection>(emulator_.SocketPath()));
    ASSERT_TRUE(silent.back()->Connected()) << "connection " << i;
  }
  RawConnection late(emulator_.SocketPath());
  EXPECT_FALSE(DevicePath(late).empty());
}

// All rows run in order against one server, and later rows rely on earlier ones: a row added or
// moved can change the device numbers and states that the rest expect.
TEST_F(ServerProtocolTest, ControlCommandsAnswerWithStatusAndText) {
  RawConnection c(emulator_.SocketPath());
  struct Case {
    const char* command;
    std::uint8_t status;
    // Text that must occur somewhere in the answer; the rest of the answer may differ.
    const char* answerHas;
  };
  // Device 3 shows how rows build on each other: `plug foreign` creates it, the first `unplug 3`
  // succeeds, the second answers 2 because it is already off the bus, and `replug 3 app` brings it
  // back still foreign. An unknown number such as 99 answers 1 instead. Likewise place 2-1.3 is
  // free for the first `plug-at` and taken for the next.
  const Case cases[] = {
      {"state 1", 0, "m-version 0x0114\ns-version 0x12200\n"},
      {"plug foreign 0x1234 0x5678", 0, "device 3 foreign attached"},
      {"plug ota 0x12300", 0, "device 4 ota attached"},
      {"list", 0, "vid 0x1234 pid 0x5678"},
      {"unplug 3", 0, ""},
      {"unplug 3", 2, "not on the bus"},
      {"replug 3 app", 0, "device 3 foreign attached"},
      {"unplug 99", 1, "no such device"},
      {"versions 1 0x0115 0x12300", 0, ""},
      {"state 1", 0, "m-version 0x0115\ns-version 0x12300\n"},
      {"fault 1 idle 2", 0, "idle 2\n"},
      {"fault 1 bad-request wrap", 0, "bad-request wrap\n"},
      {"faults 1", 0, "idle 2\n"},
      {"fault 1 clear", 0, "idle 0\n"},
      {"fault 1 no-such-fault 1", 2, "no such fault"},
      {"fault 1 idle many", 2, "not a number"},
      {"offers 1 3", 0, ""},
      {"piece-size 1 0", 2, "usage"},
      {"control-time 1 2", 0, ""},
      {"control-time 1 5001", 2, "usage: control-time"},
      {"fault 1 keep-version 1", 0, "keep-version 1\n"},
      {"reattach-delay 5", 0, ""},
      {"transfer 1", 0, "started 0\n"},
      {"violations 1", 0, "none\n"},
      {"counters 1", 0, "output-reports 0\n"},
      {"counters 1", 0, "opens 0\n"},
      {"state 4", 0, "place 1-4\n"},
      {"plug-at 1-1 app", 2, "holds that place"},
      {"plug-at 2-1.3 app 0x0115 0x12300", 0, "device 5 app attached"},
      {"list", 0, "pid 0x0001 place 2-1.3\n"},
      {"plug-at 2-1.3 foreign 1 2", 2, "holds that place"},
      {"plug-at 2-1.4 sideways", 2, "usage: plug-at"},
      {"plug-at 2-1.4", 2, "usage: plug-at"},
      {"bogus", 2, "unknown command"},
      {"", 2, "unknown command"},
      {"plug", 2, "usage"},
  };
  for (const Case& test : cases) {
    // The checks do not stop the loop, so one wrong row can make later ones fail as well; the
    // first failure is the one to look at.
    const auto [status, text] = c.Control(test.command);
    EXPECT_EQ(status, test.status) << test.command << ": " << text;
    EXPECT_NE(text.find(test.answerHas), std::string::npos) << test.command << ": " << text;
  }
}

TEST_F(ServerProtocolTest, SubscriberHearsRemovalAndArrival) {
  RawConnection subscriber(emulator_.SocketPath());
  ASSERT_EQ(
      Status(subscriber.Request(Code(Type::kSubscribe), MessageWriter(Type::kSubscribe).Finish())),
      0);
  // Commands go out on a second connection, so what arrives next on the subscriber's is the event
  // and not a command's reply.
  RawConnection control(emulator_.SocketPath());
  const std::string path = DevicePath(control);
  ASSERT_EQ(control.Control("unplug 1").first, 0);
  ASSERT_EQ(control.Control("replug 1 ota").first, 0);
  // Kind 2 is the removal and kind 1 the arrival, expected in the order of the two commands.
  for (std::uint8_t kind : {2, 1}) {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    ASSERT_EQ(emuwire::ReceiveMessage(subscriber.Fd(), type, body), emuwire::Received::kMessage);
    EXPECT_EQ(type, Code(Type::kEvent));
    MessageReader reader(body);
    std::uint8_t got = 0;
    std::uint16_t vendorId = 0, productId = 0;
    std::string eventPath;
    ASSERT_TRUE(reader.U8(got) && reader.U16(vendorId) && reader.U16(productId) &&
                reader.Text(eventPath));
    EXPECT_EQ(got, kind);
    EXPECT_EQ(vendorId, 0x4E96);
    // The device leaves with product id 1 and comes back in OTA mode with 2. Only the removal's
    // path is compared, with the path listed before the unplug.
    EXPECT_EQ(productId, kind == 2 ? 1 : 2);
    if (kind == 2) {
      EXPECT_EQ(eventPath, path);
    }
  }
}

// The words are a fixed list, so a new command or fault is checked only once it is added here.
TEST(ServerProgramTest, HelpListsEveryControlCommandAndFault) {
  const auto result = EmulatorProcess::RunToEnd({"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* word :
       {"--socket",       "--mode",    "--fault",     "plug app",        "plug ota", "plug foreign",
        "unplug",         "replug",    "versions",    "faults",          "offers",   "piece-size",
        "reattach-delay", "counters",  "violations",  "transfer",        "state",    "reset",
        "control-time",   "--control-time", "keep-version",
        "fail-send",      "fail-read", "unplug-at",   "silent-read",     "flash-id", "never-accept", "hold-at", "--erased-config",
        "checksum-page",  "idle",      "bad-request", "fail-completion", "latency",  "--read-deadline"}) {
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
  }
}

// Refused options end the program with status 2, apart from the 1 it gives when the options are
// fine but the socket cannot be had.
TEST(ServerProgramTest, BadOptionsAreRefused) {
  EXPECT_EQ(EmulatorProcess::RunToEnd({}).status, 2);
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--mode", "sideways"}).status, 2);
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--fault", "idle"}).status, 2);
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--bogus"}).status, 2);
  for (const char* devices : {"0", "64", "x"}) {
    EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--devices", devices}).status, 2);
  }
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--tcp", "0"}).status, 2);
  // 5001 is also the value that the `control-time` command refuses.
  for (const char* ms : {"5001", "soon"}) {
    EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--control-time", ms}).status, 2)
        << ms;
  }
  for (const char* deadline : {"0", "86400001", "soon"}) {
    EXPECT_EQ(
        EmulatorProcess::RunToEnd({"--socket", "/tmp/x", "--read-deadline", deadline}).status, 2)
        << deadline;
  }
  // Wrong in different ways: 70000 is above the highest port, 65535, "host:" has no port, ":1" has
  // no host and "a:b:1" has a colon too many.
  for (const char* address : {"", "70000", "host:", ":1", "a:b:1", "port"}) {
    EXPECT_EQ(EmulatorProcess::RunToEnd({"--tcp", address}).status, 2) << address;
  }
}

// Mode, version and fault are checked on both devices, since the options apply to each device the
// server starts with and not just to the first.
TEST(ServerProgramTest, OptionsChooseModeVersionsAndFaults) {
  EmulatorProcess emulator({"--mode", "ota", "--s-version", "0x12300", "--fault", "idle=2",
                            "--no-foreign", "--devices", "2"});
  ASSERT_TRUE(emulator.WaitReady());
  RawConnection c(emulator.SocketPath());
  for (const char* device : {"1", "2"}) {
    const auto state = c.Control(std::string("state ") + device).second;
    EXPECT_NE(state.find(std::string("device ") + device + " ota attached"), std::string::npos)
        << state;
    // The line end is part of the search, so "place 1-1" cannot match a longer place such as
    // "place 1-10".
    EXPECT_NE(state.find(std::string("place 1-") + device + "\n"), std::string::npos) << state;
    EXPECT_NE(state.find("s-version 0x12300"), std::string::npos) << state;
    EXPECT_NE(c.Control(std::string("faults ") + device).second.find("idle 2\n"),
              std::string::npos);
  }
  EXPECT_EQ(c.Control("list").second.find("device 3"), std::string::npos);
}

TEST(ServerProgramTest, SocketIsItsOwnersAndAnotherFileIsLeftAlone) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.WaitReady());
  struct stat socket {};
  ASSERT_EQ(::stat(emulator.SocketPath().c_str(), &socket), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(socket.st_mode & 0777, 0600u);

  const std::string directory = EmulatorProcess::TemporaryDirectory();
  const std::string file = directory + "/precious";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the program runs.
  std::ofstream(file) << "keep me";
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", file}).status, 1);
  std::ifstream kept(file);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
  // A socket in use is refused just as an ordinary file is, so a second server cannot take over
  // the first one's path.
  EXPECT_EQ(EmulatorProcess::RunToEnd({"--socket", emulator.SocketPath()}).status, 1)
      << "a live server's socket";
  ::unlink(file.c_str());
  ::rmdir(directory.c_str());
}

}  // namespace
}  // namespace torva::backendtest
