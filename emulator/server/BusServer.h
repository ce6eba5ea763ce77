#pragma once

#include <atomic>
#include <string>

#include "ControlCommands.h"
#include "emulator/EmulatedBus.h"

namespace torva::emu {

// Serves an emulated bus on a Unix stream socket, one thread to a connection.
class BusServer {
 public:
  explicit BusServer(EmulatedBus& bus) : bus_(bus), control_(bus) {}

  // Binds the socket, readable and writable by its owner only. A stale socket file that
  // nobody listens on is replaced; any other file at `path` is left alone and refused.
  // An empty result, or the reason it failed.
  std::string Listen(const std::string& path);
  // Accepts connections until the process ends.
  [[noreturn]] void Run();

 private:
  void Accept(int fd);

  EmulatedBus& bus_;
  ControlCommands control_;
  int listenFd_ = -1;
  std::atomic<int> connections_{0};
};

}  // namespace torva::emu
