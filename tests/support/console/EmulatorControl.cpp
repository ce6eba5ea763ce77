/*
 * Talks to the emulator over its socket, one short-lived connection for each command or probe.
 * SendControl writes a control message, reads one reply and accepts it only if its type and its
 * whole body fit; WaitForEmulator merely connects until that works. CounterOf then picks a number
 * out of an answer's text.
 */
#include "console/EmulatorControl.h"

#include <thread>
#include <vector>

#include "emuwire/Wire.h"

namespace torva::cli::testing {
namespace {

using emuwire::Type;

constexpr std::chrono::milliseconds kConnectRetry{20};

// A connected stream socket (a Unix socket path or "tcp:HOST:PORT"), closed when it goes.
class Connection {
 public:
  explicit Connection(const std::string& address) : socket_(emuwire::ConnectTo(address)) {}
  ~Connection() { emuwire::CloseSocket(socket_); }
  // A copy would close the same socket a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return socket_ != emuwire::kNoSocket; }
  bool Send(const std::vector<std::uint8_t>& message) {
    return emuwire::SendMessage(socket_, message);
  }
  bool Receive(std::uint8_t& type, std::vector<std::uint8_t>& body) {
    return emuwire::ReceiveMessage(socket_, type, body) == emuwire::Received::kMessage;
  }

 private:
  emuwire::SocketHandle socket_;
};

}  // namespace

std::optional<ControlAnswer> SendControl(const std::string& socketPath,
                                         const std::string& command) {
  Connection connection(socketPath);
  const auto message = emuwire::MessageWriter(Type::kControl).Text(command).Finish();
  if (!connection.Connected() || !connection.Send(message)) return std::nullopt;
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  if (!connection.Receive(type, body) || type != emuwire::ReplyType(Type::kControl)) {
    return std::nullopt;
  }
  // The status, then the text; nothing after it.
  emuwire::MessageReader reader(body);
  ControlAnswer answer;
  if (!reader.U8(answer.status) || !reader.Text(answer.text) || !reader.AtEnd()) {
    return std::nullopt;
  }
  return answer;
}

bool WaitForEmulator(const std::string& socketPath, std::chrono::seconds hangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  while (std::chrono::steady_clock::now() < giveUp) {
    // The temporary connection closes as soon as it has been tested, so a probe sends no command.
    if (Connection(socketPath).Connected()) return true;
    std::this_thread::sleep_for(kConnectRetry);
  }
  return false;
}

std::uint64_t CounterOf(const std::string& counters, const std::string& name) {
  // The line feed and the blank pin the name to a whole word at a line's start: in "output-reports
  // 12", "reports" gives 0 and "output-reports" gives 12. The line feed put before the text lets
  // its first line match too.
  const std::string key = "\n" + name + " ";
  const std::string lines = "\n" + counters;
  const auto at = lines.find(key);
  return at == std::string::npos ? 0 : std::stoull(lines.substr(at + key.size()));
}

}  // namespace torva::cli::testing
