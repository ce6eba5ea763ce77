// torva-update: the updater's console front end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/CliOptions.h"
#include "cli/ConsolePlatform.h"
#include "cli/ConsoleSession.h"
#include "device/backends/HidPortFactory.h"
#include "log/UpdateLog.h"

namespace {

using namespace torva;
using namespace torva::cli;

constexpr char kProgramName[] = "torva-update";
constexpr char kTryHelp[] = "Try --help.";
constexpr char kNoHidLayer[] = "cannot reach the HID layer";

// Ctrl+C and a polite kill end the run through the engine's shutdown like a closed window.
std::atomic<bool> g_stopRequested{false};

// Longer waits are as good as for ever, and keep the conversion to milliseconds in range.
constexpr double kLongestWaitSeconds = 1e9;

SessionOptions ToSessionOptions(const CliOptions& options) {
  SessionOptions session{options.force, std::nullopt};
  if (options.waitSeconds) {
    const double seconds = std::min(*options.waitSeconds, kLongestWaitSeconds);
    session.wait = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
  }
  return session;
}

int RunUpdate(const CliOptions& options) {
  // The factory picks the emulator client when the variable names a socket; set before any
  // thread exists.
  if (!options.emulatorPath.empty()) SetProgramVariable(kHidEmulatorVariable, options.emulatorPath);
  std::unique_ptr<HidPort> hid = MakeHidPort();
  if (!hid) {
    std::cerr << kProgramName << ": " << kNoHidLayer << '\n';
    return kExitFailed;
  }
  // What holding Left Ctrl and Space does, but from the start: the keys only count at polls
  // that find no device, so a device attached before the program starts would otherwise run
  // its whole first stage unlogged.
  if (options.log) g_bLogEnabled.store(1);

  ConsoleOutput output(std::cout, StdoutIsTerminal());
  UiQueue queue;
  ConsoleWindow window(output, queue);
  auto dialog = std::make_unique<CUpdateFirmwareDlg>(window, *hid, SystemClock());
  ConsoleSession session(*dialog, window, queue, ToSessionOptions(options));
  const ExitStatus status = session.Run(g_stopRequested);
  dialog->OnClose();
  if (dialog->LeftThreadRunning()) {
    // A loop still runs and may touch the engine, the window or the HID layer at any moment:
    // leave without destroying any of them, or anything static. The log's buffered records
    // are put into the file under its write lock, as the worker may be writing one.
    std::cout.flush();
    FlushLogForExit();
    std::_Exit(status);
  }
  dialog.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  RouteStopRequests(g_stopRequested);
  const ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::cerr << kProgramName << ": " << parsed.error << '\n' << kTryHelp << '\n';
    return kExitFailed;
  }
  if (parsed.options->help) {
    std::cout << UsageText(kProgramName);
    return EXIT_SUCCESS;
  }
  return RunUpdate(*parsed.options);
}
