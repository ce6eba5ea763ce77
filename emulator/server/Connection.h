#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "ControlCommands.h"
#include "emulator/ServedBus.h"

namespace torva::emu {

// What one connection may hold of the server, so that a careless or hostile client holds
// up no other.
struct ConnectionLimits {
  // A connection that holds no handle is closed after this long without a request, and a
  // message once begun must arrive whole within it. Clients send each message at once, so
  // only a stuck or abandoned client comes near it.
  std::chrono::milliseconds readDeadline{10000};
  // The bus holds at most 64 devices: room to open every one of them on one connection.
  std::size_t maxHandles = 64;
};

// One client connection: requests answered in order until the client leaves, sends a
// malformed message or keeps the server waiting past the read deadline, or, after SUBSCRIBE,
// bus events pushed until the client leaves. The handles it opened die with it.
class Connection {
 public:
  // Without `control` (a replay) CONTROL is refused.
  Connection(int fd, ServedBus& bus, ControlCommands* control, ConnectionLimits limits = {})
      : fd_(fd), bus_(bus), control_(control), limits_(limits) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Serves the connection to its end; the caller closes the socket.
  void Serve();

 private:
  using Reply = std::optional<std::vector<std::uint8_t>>;
  // The reply to one request; nullopt when the request is malformed.
  Reply Answer(std::uint8_t type, std::span<const std::uint8_t> body);
  Reply Enumerate(std::span<const std::uint8_t> body);
  Reply Open(std::span<const std::uint8_t> body);
  Reply Close(std::span<const std::uint8_t> body);
  Reply Attributes(std::span<const std::uint8_t> body);
  Reply SendReport(std::span<const std::uint8_t> body, bool stream);
  Reply InputReport(std::span<const std::uint8_t> body);
  Reply Read(std::span<const std::uint8_t> body);
  Reply Control(std::span<const std::uint8_t> body);
  Reply Location(std::span<const std::uint8_t> body);
  Reply Serial(std::span<const std::uint8_t> body);
  std::uint8_t FailureStatus(HidHandle handle);
  void StreamEvents();
  // The next whole request; false when the connection is to end.
  bool NextRequest(std::uint8_t& type, std::vector<std::uint8_t>& body);
  // The handles this connection opened that are still open (another connection may have
  // closed one).
  const std::set<HidHandle>& OpenedHandles();

  int fd_;
  ServedBus& bus_;
  ControlCommands* control_;
  const ConnectionLimits limits_;
  std::set<HidHandle> opened_;
};

}  // namespace torva::emu
