#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Connection.h"
#include "ControlCommands.h"
#include "emulator/EmulatedBus.h"

namespace torva::emu {

// Serves an emulated bus on a Unix stream socket or on TCP, one thread to a connection.
class BusServer {
 public:
  // Each connection holds a thread. Past this many the server stops accepting until one
  // ends, so further clients wait in the listen queue instead of being turned away; the
  // read deadline of `limits` ends connections left idle, so the wait is bounded.
  static constexpr int kMaxConnections = 256;

  explicit BusServer(EmulatedBus& bus, ConnectionLimits limits = {})
      : bus_(bus), control_(std::make_unique<ControlCommands>(bus)), limits_(limits) {}
  // A bus that takes no CONTROL commands: a replay.
  explicit BusServer(ServedBus& bus, ConnectionLimits limits) : bus_(bus), limits_(limits) {}

  // Binds the socket, readable and writable by its owner only. A stale socket file that
  // nobody listens on is replaced; any other file at `path` is left alone and refused.
  // An empty result, or the reason it failed.
  std::string Listen(const std::string& path);
  // Listens on TCP at "[HOST:]PORT" (the loopback address unless a host is given; port 0
  // takes a free one). An empty result, or the reason it failed; `address` receives the
  // client's form of where it listens ("tcp:127.0.0.1:47311").
  std::string ListenTcp(const std::string& listenAddress, std::string& address);
  // Accepts connections until the process ends.
  [[noreturn]] void Run();

 private:
  void WaitForFreeSlot();
  void Accept(int fd);
  void Release();

  ServedBus& bus_;
  const std::unique_ptr<ControlCommands> control_;
  const ConnectionLimits limits_;
  int listenFd_ = -1;
  std::mutex slotsMutex_;
  std::condition_variable slotFreed_;
  int connections_ = 0;
};

}  // namespace torva::emu
