#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace torva::cli::testing {

struct ControlAnswer {
  std::uint8_t status = 0xFF;
  std::string text;
};

// Sends one CONTROL command to the emulator listening on `socketPath` (or on
// "tcp:HOST:PORT"); nullopt when the emulator cannot be reached or answers out of protocol.
std::optional<ControlAnswer> SendControl(const std::string& socketPath, const std::string& command);

// The count `name` of an emulator's answer to `counters ID` (0 when it has none).
std::uint64_t CounterOf(const std::string& counters, const std::string& name);

// Polls until the emulator accepts a connection on `socketPath`; false after `hangGuard`.
bool WaitForEmulator(const std::string& socketPath, std::chrono::seconds hangGuard);

}  // namespace torva::cli::testing
