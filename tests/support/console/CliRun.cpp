/*
 * Gives each test an emulator process of its own and runs the update program against it over a
 * socket in the test's temporary directory. SetUp starts the emulator and returns only once it
 * accepts connections, so Control can be used from then on. StartUpdate builds the command line
 * and environment, and RunUpdate adds the wait for the end. The state and counter helpers ask the
 * emulator through Control while a program runs.
 */
#include "console/CliRun.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "console/EmulatorControl.h"

namespace torva::cli::testing {
namespace {

constexpr char kEmulatorVariable[] = "TORVA_HID_EMULATOR";
constexpr char kSanitizerExit[] = "exitcode=86";
constexpr std::chrono::milliseconds kStatePoll{20};

}  // namespace

void CliEndToEnd::SetUp() {
  socket_ = dir_.Path() + "/emulator.sock";
  emulatorLog_ = dir_.Path() + "/emulator.log";
  std::vector<std::string> arguments = {kEmulatorProgram, "--socket", socket_};
  arguments.insert(arguments.end(), emulatorOptions_.begin(), emulatorOptions_.end());
  // Sending the emulator's stdout to a file means no pipe has to be drained during the test, and
  // TearDown can print it after a failure.
  emulator_ = std::make_unique<ChildProcess>(arguments, Environment{}, emulatorLog_);
  ASSERT_TRUE(WaitForEmulator(socket_, kStartGuard)) << ReadFile(emulatorLog_);
}

void CliEndToEnd::TearDown() {
  if (::testing::Test::HasFailure()) std::cerr << "emulator: " << ReadFile(emulatorLog_);
}

std::string CliEndToEnd::Control(const std::string& command) {
  const auto answer = SendControl(socket_, command);
  // An EXPECT, since an ASSERT cannot stand in a function that returns a value. After a failure
  // the caller goes on with whatever text came, or an empty string, in which CounterOf finds 0.
  EXPECT_TRUE(answer && answer->status == 0)
      << command << ": " << (answer ? answer->text : "no answer");
  return answer ? answer->text : std::string();
}

std::string CliEndToEnd::DeviceCommand(const std::string& verb, const std::string& rest) const {
  return verb + " " + kDevice + (rest.empty() ? "" : " " + rest);
}

Environment CliEndToEnd::UpdateEnvironment(const std::optional<std::string>& emulatorVariable) {
  Environment environment{{kEmulatorVariable, emulatorVariable}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    // Sanitizers let a later option win, so ours goes last: "detect_leaks=0" becomes
    // "detect_leaks=0:exitcode=86".
    environment[name] = (current != nullptr ? std::string(current) + ":" : "") + kSanitizerExit;
  }
  return environment;
}

std::unique_ptr<ChildProcess> CliEndToEnd::StartUpdate(std::vector<std::string> arguments,
                                                       const std::string& program,
                                                       const Environment& extra) {
  arguments.insert(arguments.begin(), {program, "--emulator", socket_});
  Environment environment = UpdateEnvironment(std::nullopt);
  // Applied last, so a test's `extra` can override the cleared emulator variable and the sanitizer
  // options too.
  for (const auto& [name, value] : extra) environment[name] = value;
  return std::make_unique<ChildProcess>(arguments, environment);
}

ProcessResult CliEndToEnd::RunUpdate(const std::vector<std::string>& arguments,
                                     const std::string& program, const Environment& extra) {
  return StartUpdate(arguments, program, extra)->Wait(kRunGuard);
}

std::string CliEndToEnd::ProgramCopy() {
  const std::filesystem::path copy = dir_.Path() + "/bin/torva-update";
  std::filesystem::create_directories(copy.parent_path());
  std::error_code linkError;
  // A hard link saves copying the program but cannot cross file systems, hence the copy when
  // linking fails.
  std::filesystem::create_hard_link(kUpdateProgram, copy, linkError);
  if (linkError) std::filesystem::copy_file(kUpdateProgram, copy);
  return copy.string();
}

bool CliEndToEnd::WaitForOtaMode() {
  // The blanks at both ends make the words match whole, not as part of longer ones.
  return WaitForState(" ota attached ");
}

std::uint64_t CliEndToEnd::ReportsAfterSignal(ChildProcess& program, int signal,
                                              ProcessResult& ended) {
  const auto reports = [this] {
    return CounterOf(Control(DeviceCommand("counters")), "output-reports");
  };
  // The count comes before the signal, so reports sent between the two are included: 120 before
  // and 125 after the end give 5.
  const std::uint64_t before = reports();
  program.Signal(signal);
  ended = program.Wait(kRunGuard);
  return reports() - before;
}

bool CliEndToEnd::WaitForState(const std::string& part) {
  const auto giveUp = std::chrono::steady_clock::now() + kRunGuard;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (Control(DeviceCommand("state")).find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(kStatePoll);
  }
  return false;
}

}  // namespace torva::cli::testing
