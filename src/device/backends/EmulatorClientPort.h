#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HandleTable.h"
#include "device/HidPort.h"
#include "emuwire/Socket.h"

namespace torva {

// The HID layer over the emulated bus of torva-device-emu, spoken over its Unix socket or
// over TCP ("tcp:HOST:PORT").
// Requests go out on pooled connections, so calls on different devices do not wait for
// each other; removal notices come from a SUBSCRIBE connection.
class EmulatorClientPort final : public HidPort {
 public:
  // `socketPath` is where the emulator listens: a socket path or "tcp:HOST:PORT".
  explicit EmulatorClientPort(std::string socketPath);
  ~EmulatorClientPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  // LOCATION, which a version 1 server does not know: it closes the connection, and the
  // place is unknown.
  std::optional<std::string> PlaceOf(const std::string& path) override;

 private:
  class Watcher;
  // The reply body to a request, checked to be the reply of its type; nullopt when the
  // server could not be reached or answered out of form.
  std::optional<std::vector<std::uint8_t>> Call(std::uint8_t type,
                                                const std::vector<std::uint8_t>& request,
                                                std::uint32_t waitMs);
  emuwire::SocketHandle TakeConnection();
  void GiveBack(emuwire::SocketHandle fd);

  const std::string socketPath_;
  std::mutex poolMutex_;
  std::vector<emuwire::SocketHandle> idle_;
  HandleTable<std::uint32_t> handles_;  // our handle -> the server's
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace torva
