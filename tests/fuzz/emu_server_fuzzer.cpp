// The emulator server's connection handling: the fuzz input is the byte stream one client
// sends over a socket, and every reply the server sends back is held against the protocol
// by WireModel, written apart from the server's own parser.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "Connection.h"
#include "ControlCommands.h"
#include "FuzzInput.h"
#include "WireModel.h"
#include "emulator/EmulatedBus.h"

namespace torva::fuzz {
namespace {

constexpr std::uint16_t kForeignVendor = 0x046d;
constexpr std::uint16_t kForeignProduct = 0xc52b;

void SendAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the server has closed the connection
    done += static_cast<std::size_t>(sent);
  }
}

std::vector<std::uint8_t> ReceiveAll(int fd) {
  std::vector<std::uint8_t> received;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return received;
    received.insert(received.end(), buffer, buffer + got);
  }
}

// One connection to a server on a bus with a TORVA-LX2 and a foreign device: the client's
// bytes go in on one thread, the server serves on another, and this one reads the replies
// until the server has closed its end.
std::vector<std::uint8_t> Converse(std::span<const std::uint8_t> clientBytes) {
  emu::EmulatedBus bus;
  bus.Plug(emu::DeviceConfig{});
  bus.PlugForeign(kForeignVendor, kForeignProduct);
  emu::ControlCommands control(bus);
  int fds[2];
  FuzzCheck(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
  std::thread server([&] {
    emu::Connection(fds[1], bus, &control).Serve();
    ::close(fds[1]);
  });
  std::thread client([&] {
    SendAll(fds[0], clientBytes);
    ::shutdown(fds[0], SHUT_WR);
  });
  std::vector<std::uint8_t> received = ReceiveAll(fds[0]);
  client.join();
  server.join();
  ::close(fds[0]);
  return received;
}

}  // namespace
}  // namespace torva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto stream = torva::fuzz::ReadClientStream({data, size});
  torva::fuzz::CheckReplies(stream, torva::fuzz::Converse(stream.bytes));
  return 0;
}
