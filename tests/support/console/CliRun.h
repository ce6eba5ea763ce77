#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/ChildProcess.h"
#include "console/TextLines.h"

namespace torva::cli::testing {

inline constexpr char kUpdateProgram[] = TORVA_UPDATE_PROGRAM;
inline constexpr char kEmulatorProgram[] = TORVA_EMULATOR_PROGRAM;
// The emulator's first device, plugged in at its start.
inline constexpr char kDevice[] = "1";

// Hang guards only: a whole update takes seconds, far longer under the sanitizers.
inline constexpr std::chrono::seconds kStartGuard{60};
inline constexpr std::chrono::seconds kRunGuard{400};

using Environment = std::map<std::string, std::optional<std::string>>;

// torva-update against torva-device-emu, each a process of its own, as a script would run
// them: the emulator on a socket in a temporary directory, set up through its CONTROL
// commands, and the console front end pointed at it.
class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends a CONTROL command the emulator must accept; returns its answer's text.
  std::string Control(const std::string& command);
  // The device's emulator command: "fault 1 unplug-at 89" for Device("fault", "unplug-at 89").
  std::string DeviceCommand(const std::string& verb, const std::string& rest = {}) const;

  // torva-update's environment. Sanitizers end a process with status 1 by default, which
  // would pass for the failures these tests expect, so they are given a status of their own.
  static Environment UpdateEnvironment(const std::optional<std::string>& emulatorVariable);

  // Starts torva-update with `arguments`, pointed at the emulator by --emulator; the
  // environment variable is cleared so that the option alone has to do it.
  std::unique_ptr<ChildProcess> StartUpdate(std::vector<std::string> arguments,
                                            const std::string& program = kUpdateProgram,
                                            const Environment& extra = {});
  ProcessResult RunUpdate(const std::vector<std::string>& arguments,
                          const std::string& program = kUpdateProgram,
                          const Environment& extra = {});

  // A copy of torva-update in a directory of its own (dir_/bin), for the log beside it.
  std::string ProgramCopy();
  // Waits until the device is attached in OTA mode, i.e. stage one has handed it over.
  bool WaitForOtaMode();
  // Waits until the device's state line holds `part` (" detached ": it has left the bus).
  bool WaitForState(const std::string& part);
  // Counts the device's output reports, sends `signal` to `program` and waits for its end,
  // which `ended` gets; returns how many output reports went out from the count on.
  std::uint64_t ReportsAfterSignal(ChildProcess& program, int signal, ProcessResult& ended);

  // Options of torva-device-emu beyond its socket, set before SetUp.
  std::vector<std::string> emulatorOptions_;
  TempDir dir_;
  std::string socket_;
  std::string emulatorLog_;
  std::unique_ptr<ChildProcess> emulator_;
};

}  // namespace torva::cli::testing
