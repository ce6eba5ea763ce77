/*
 * Sends text commands to an emulator over a stream socket and reads back a status and text. Each
 * SendControl call opens its own connection, writes one little-endian framed message, reads one
 * framed reply and closes. A failed connection, send or receive, or a malformed reply, gives
 * nullopt. WaitForEmulator only tests whether a connection can be made, so it can run before the
 * first command.
 */
#include "cli/EmulatorControl.h"

#include <thread>
#include <vector>

#include "emuwire/Socket.h"

namespace torva::cli::testing {
namespace {

constexpr std::uint8_t kControlRequest = 0x0A;
constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::chrono::milliseconds kConnectRetry{20};

// A connected stream socket (a Unix socket path or "tcp:HOST:PORT"), closed when it goes.
class Connection {
 public:
  explicit Connection(const std::string& address) : socket_(emuwire::ConnectTo(address)) {}
  ~Connection() { emuwire::CloseSocket(socket_); }
  // A copy would hold the same handle, and both destructors would close it.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return socket_ != emuwire::kNoSocket; }
  bool Send(const std::vector<std::uint8_t>& bytes) {
    return emuwire::SendAll(socket_, bytes.data(), bytes.size());
  }
  bool Receive(std::uint8_t* into, std::size_t count) {
    return emuwire::ReceiveAll(socket_, into, count);
  }

 private:
  emuwire::SocketHandle socket_;
};

void PutLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetLe(const std::uint8_t* bytes, int width) {
  std::uint32_t value = 0;
  // Starts at the highest byte, so 15 01 with width 2 gives 0x0115.
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::vector<std::uint8_t> ControlMessage(const std::string& command) {
  std::vector<std::uint8_t> message;
  // The length leaves out its own four bytes: "state" gives 1 + 2 + 5 = 8, then the type, 05 00
  // and the text.
  PutLe(message, static_cast<std::uint32_t>(1 + 2 + command.size()), 4);
  message.push_back(kControlRequest);
  PutLe(message, static_cast<std::uint32_t>(command.size()), 2);
  message.insert(message.end(), command.begin(), command.end());
  return message;
}

}  // namespace

std::optional<ControlAnswer> SendControl(const std::string& socketPath,
                                         const std::string& command) {
  Connection connection(socketPath);
  if (!connection.Connected() || !connection.Send(ControlMessage(command))) return std::nullopt;
  std::uint8_t lengthBytes[4];
  if (!connection.Receive(lengthBytes, sizeof lengthBytes)) return std::nullopt;
  const std::uint32_t length = GetLe(lengthBytes, 4);
  // Type, status and the text's own length come first.
  if (length < 4 || length > 4096) return std::nullopt;
  // The bounds above keep body[0] to body[3] readable and cap the allocation.
  std::vector<std::uint8_t> body(length);
  if (!connection.Receive(body.data(), body.size())) return std::nullopt;
  if (body[0] != (kControlRequest | kReplyBit)) return std::nullopt;
  const std::uint32_t textLength = GetLe(&body[2], 2);
  // Both lengths must agree: a length of 9 needs a text of 5 bytes.
  if (textLength != length - 4) return std::nullopt;
  return ControlAnswer{body[1], std::string(body.begin() + 4, body.end())};
}

bool WaitForEmulator(const std::string& socketPath, std::chrono::seconds hangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  while (std::chrono::steady_clock::now() < giveUp) {
    // The temporary closes its socket before the sleep, so no probe stays open between tries.
    if (Connection(socketPath).Connected()) return true;
    std::this_thread::sleep_for(kConnectRetry);
  }
  return false;
}

}  // namespace torva::cli::testing
