#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/EmulatedBus.h"

namespace torva::emu {

// The emulator's own text commands (CONTROL): plug and unplug devices, set versions and
// faults, read counters and state. Safe to call from any thread.
class ControlCommands {
 public:
  enum class Status : std::uint8_t { kOk = 0, kNoSuchDevice = 1, kRefused = 2 };
  struct Answer {
    Status status;
    std::string text;
  };

  explicit ControlCommands(EmulatedBus& bus) : bus_(bus) {}
  Answer Execute(std::string_view command);

 private:
  EmulatedBus& bus_;
};

// The command list, for --help and the help command.
extern const char* const kControlHelp;

}  // namespace torva::emu
