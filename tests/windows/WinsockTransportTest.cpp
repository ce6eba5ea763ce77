// The emulator protocol's transport over Winsock: a loopback listener on a free port, whole
// messages both ways, and waits that end on data, on the stop event, or on time.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <thread>

#include "emuwire/Wire.h"

namespace torva::wintest {
namespace {

using namespace emuwire;

class WinsockTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    listener_ = ListenTcp({kLoopbackHost, 0}, bound_, error);
    ASSERT_NE(listener_, kNoSocket) << error;
    ASSERT_NE(bound_.port, 0);
    client_ = ConnectTo(FormatTcpAddress(bound_));
    ASSERT_NE(client_, kNoSocket);
    server_ = static_cast<SocketHandle>(::accept(static_cast<SOCKET>(listener_), nullptr, nullptr));
  }
  void TearDown() override {
    for (SocketHandle socket : {client_, server_, listener_}) CloseSocket(socket);
  }

  SocketHandle listener_ = kNoSocket;
  SocketHandle client_ = kNoSocket;
  SocketHandle server_ = kNoSocket;
  TcpAddress bound_;
};

TEST_F(WinsockTransportTest, WaitsEndOnDataOnTheStopEventOrOnTime) {
  HANDLE stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const auto stopHandle = reinterpret_cast<WaitHandle>(stop);
  EXPECT_EQ(WaitReadable(client_, stopHandle, 20), Readiness::kTimedOut);
  ::SetEvent(stop);
  EXPECT_EQ(WaitReadable(client_, stopHandle, -1), Readiness::kStopped);
  ::CloseHandle(stop);

  // After a wait the socket blocks again, so a message sent in two parts arrives whole.
  const auto message = MessageWriter(Type::kControl).Text("list").Finish();
  std::thread sender([&] {
    ASSERT_TRUE(SendAll(server_, message.data(), 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(SendAll(server_, message.data() + 3, message.size() - 3));
  });
  EXPECT_EQ(WaitReadable(client_, kNoWaitHandle, 10000), Readiness::kReadable);
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  EXPECT_EQ(ReceiveMessage(client_, type, body), Received::kMessage);
  sender.join();
  EXPECT_EQ(type, static_cast<std::uint8_t>(Type::kControl));
  EXPECT_EQ(body.size(), 2u + 4u);

  // A peer that leaves makes the socket readable, and the read tells it.
  CloseSocket(server_);
  server_ = kNoSocket;
  EXPECT_EQ(WaitReadable(client_, kNoWaitHandle, 10000), Readiness::kReadable);
  EXPECT_EQ(ReceiveMessage(client_, type, body), Received::kClosed);
}

// A peer that stops in the middle of a message: a receive with a time limit ends with it
// instead of waiting for the rest.
TEST_F(WinsockTransportTest, AMessageCutShortEndsAReceiveWithATimeLimit) {
  const auto message = MessageWriter(Type::kControl).Text("list").Finish();
  ASSERT_TRUE(SendAll(server_, message.data(), 7));
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  EXPECT_EQ(ReceiveMessage(client_, type, body, 50), Received::kTimedOut);
}

TEST(WinsockTransportAddresses, OnlyTcpAddressesConnectOnWindows) {
  EXPECT_EQ(ConnectTo("/tmp/torva.sock"), kNoSocket) << "Wine has no Unix sockets";
  EXPECT_EQ(ConnectTo("tcp:127.0.0.1:0"), kNoSocket);
  EXPECT_EQ(ConnectTo("tcp:no-such-host.invalid:1"), kNoSocket);
}

}  // namespace
}  // namespace torva::wintest
