#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HandleTable.h"
#include "device/HidPort.h"
#include "emuwire/Wire.h"

namespace torva {

// The HID layer over the emulated bus of torva-device-emu, spoken over its Unix socket or
// over TCP ("tcp:HOST:PORT").
// Each open device has a connection of its own, opened with it and closed with it: the
// server frees a connection's handles when it ends, and leaves a connection that holds a
// device open idle for as long as it likes. Calls on different devices therefore never wait
// for each other. ENUMERATE and LOCATION go out on pooled connections, which the server
// closes once they have been idle for its read deadline. Removal notices come from a
// SUBSCRIBE connection.
class EmulatorClientPort final : public HidPort {
 public:
  // How long a whole reply may take beyond what the request itself waits (a silent control
  // read stalls for seconds); past it the server is taken as hung and the call fails.
  static constexpr std::chrono::milliseconds kReplyAllowance{30000};

  // `socketPath` is where the emulator listens: a socket path or "tcp:HOST:PORT".
  explicit EmulatorClientPort(std::string socketPath,
                              std::chrono::milliseconds replyAllowance = kReplyAllowance);
  ~EmulatorClientPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // SET_OUTPUT_REPORT and GET_INPUT_REPORT are the emulated control pipe's own requests.
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  // LOCATION, which a version 1 server does not know: it closes the connection, and the
  // place is unknown.
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  class Watcher;
  using Body = std::vector<std::uint8_t>;
  // An open device: the server's handle, and the connection it was opened on.
  struct Remote {
    std::uint32_t handle = 0;
    emuwire::SocketHandle connection = emuwire::kNoSocket;
  };

  // The reply body to a request on a pooled connection, checked to be the reply of its type;
  // nullopt when the server could not be reached or answered out of form. Only for requests
  // that may be sent twice, since one the server may not have read is sent again.
  std::optional<Body> PooledCall(std::uint8_t type, const Body& request);
  // A request of `type` that names a device by its path and is answered with one non-empty
  // text (LOCATION, SERIAL); nullopt when there is none, or no answer in form.
  std::optional<std::string> PathText(emuwire::Type type, const std::string& path);
  // The same on the device's own connection, which is closed (and the device lost with it)
  // when the call fails. `waitMs` is what the request itself may wait.
  std::optional<Body> DeviceCall(Remote& device, std::uint8_t type, const Body& request,
                                 std::uint32_t waitMs = 0);
  // One request and its whole reply on `fd`, within `waitMs` and the allowance: kMessage once
  // the reply of the request's type came; kClosed when the connection was gone or went.
  emuwire::Received Exchange(emuwire::SocketHandle fd, std::uint8_t type, const Body& request,
                             std::uint32_t waitMs, Body& reply) const;
  // A pooled connection, or a new one; `reused` tells which.
  emuwire::SocketHandle TakeConnection(bool& reused);
  void GiveBack(emuwire::SocketHandle fd);

  const std::string socketPath_;
  const std::chrono::milliseconds replyAllowance_;
  std::mutex poolMutex_;
  std::vector<emuwire::SocketHandle> idle_;
  HandleTable<Remote> handles_;  // our handle -> the server's
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace torva
