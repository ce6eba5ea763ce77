#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ControlCommands.h"
#include "emulator/EmulatedBus.h"

namespace torva::emu {

// One client connection: requests answered in order until the client leaves or sends a
// malformed message, or, after SUBSCRIBE, bus events pushed until the client leaves.
class Connection {
 public:
  Connection(int fd, EmulatedBus& bus, ControlCommands& control)
      : fd_(fd), bus_(bus), control_(control) {}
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
  std::uint8_t FailureStatus(HidHandle handle);
  void StreamEvents();

  int fd_;
  EmulatedBus& bus_;
  ControlCommands& control_;
};

}  // namespace torva::emu
