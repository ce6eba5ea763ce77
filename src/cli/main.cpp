// torva-update: the updater's console front end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/run/CliOptions.h"
#include "cli/run/ConsolePlatform.h"
#include "cli/run/ConsoleSession.h"
#include "cli/run/JsonReporter.h"
#include "cli/run/ProgramVersion.h"
#include "cli/run/StopWaker.h"
#include "cli/run/TextReporter.h"
#include "cli/station/Results.h"
#include "cli/station/SerialNotingPort.h"
#include "cli/station/StationRun.h"
#include "cli/tray/DeviceList.h"
#include "cli/tray/TrayJson.h"
#include "cli/tray/TrayLines.h"
#include "cli/tray/TrayRun.h"
#include "cli/tray/TrayScreen.h"
#include "core/ExitLeavingThreads.h"
#include "device/PlaceFilterPort.h"
#include "device/backends/HidPortFactory.h"
#include "device/capture/CaptureFile.h"
#include "log/UpdateLog.h"

namespace {

using namespace torva;
using namespace torva::cli;

constexpr char kTryHelp[] = "Try --help.";
constexpr char kNoHidLayer[] = "cannot reach the HID layer";

// Ctrl+C and a polite kill end the run through the engine's shutdown like a closed window.
// The engine reads the flag itself, so that a stage sends nothing more after the exchange in
// flight; the signal wakes the main thread for the note and the shutdown.
std::atomic<bool> g_stopRequested{false};
StopSignal g_stopSignal;

void RaiseStopSignal() {
  g_stopSignal.Raise();
}

// Longer waits are as good as for ever, and keep the conversion to milliseconds in range.
constexpr double kLongestWaitSeconds = 1e9;

std::optional<std::chrono::milliseconds> WaitOf(const CliOptions& options) {
  if (!options.waitSeconds) return std::nullopt;
  const double seconds = std::min(*options.waitSeconds, kLongestWaitSeconds);
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

ExitStatus InterruptedStatus() {
  return static_cast<ExitStatus>(FirstStopStatus());
}

SessionOptions ToSessionOptions(const CliOptions& options) {
  SessionOptions session{options.force, WaitOf(options)};
  session.interruptedStatus = InterruptedStatus;
  return session;
}

// The HID layer the options ask for: the emulator's when one is named (the variable is set
// before any thread exists, and the runs of --all inherit it), the system's otherwise;
// nullptr, with the reason on stderr, when it cannot start.
std::unique_ptr<HidPort> OpenHidLayer(const CliOptions& options) {
  if (!options.emulatorPath.empty()) SetProgramVariable(kHidEmulatorVariable, options.emulatorPath);
  std::unique_ptr<HidPort> hid = MakeHidPort();
  if (!hid) std::cerr << kProgramName << ": " << kNoHidLayer << '\n';
  return hid;
}

void SayOnStderr(const std::string& text) {
  std::cerr << kProgramName << ": " << text << '\n';
}

RunStart StartOf(const CliOptions& options) {
  RunStart start;
  if (options.log) start.logPath = LogPath(kUpdateLogName);
  return start;
}

bool KeepsResults(const CliOptions& options) {
  return !options.resultsPath.empty() || !options.resultsCsvPath.empty();
}

ResultsOptions ResultsOf(const CliOptions& options) {
  return {options.resultsPath, options.resultsCsvPath,
          options.stationName.empty() ? HostName() : options.stationName};
}

int RunUpdate(const CliOptions& options, RunReporter& plain) {
  Results results(ResultsOf(options), std::cerr);
  if (!results.Ready()) return kExitFailed;
  // The record's serial number is the one of the device the engine opened, if it opened one.
  const SerialNotingPort* noting = nullptr;
  std::optional<std::string> place;
  if (!options.port.empty()) place = options.port;
  RunReporter& reporter =
      KeepsResults(options)
          ? results.Recorder(plain, place,
                             [&noting] { return noting ? noting->Noted() : std::nullopt; })
          : plain;
  // What holding Left Ctrl and Space does, but from the start: the keys only count at polls
  // that find no device, so a device attached before the program starts would otherwise run
  // its whole first stage unlogged.
  if (options.log) g_bLogEnabled.store(1);
  if (!options.logName.empty()) SetLogFileName(options.logName);
  reporter.Started(StartOf(options));
  std::unique_ptr<HidPort> system = OpenHidLayer(options);
  if (!system) {
    reporter.Outcome(kExitFailed);
    return kExitFailed;
  }
  // Only a run that keeps a record asks its device for the serial number: without one the
  // device sees nothing but the engine's own requests.
  std::unique_ptr<SerialNotingPort> noted;
  if (KeepsResults(options)) noted = std::make_unique<SerialNotingPort>(*system);
  noting = noted.get();
  HidPort& layer = noted ? static_cast<HidPort&>(*noted) : *system;
  // With --port the engine sees the device at that place alone, through every re-attach.
  std::unique_ptr<HidPort> atPlace;
  if (!options.port.empty()) atPlace = std::make_unique<PlaceFilterPort>(layer, options.port);
  HidPort& engineSide = atPlace ? *atPlace : layer;
  // With --capture every transfer the engine makes is written down; a capture that fails is
  // said on stderr and the run goes on.
  std::unique_ptr<HidPort> captured;
  if (!options.capturePath.empty()) {
    captured = capture::MakeCapturePort(engineSide, options.capturePath, SayOnStderr);
  }
  HidPort& hid = captured ? *captured : engineSide;

  UiQueue queue;
  StopWaker waker(g_stopSignal, [&queue] { queue.Post([] {}); });
  ConsoleWindow window(reporter, queue);
  auto dialog = std::make_unique<CUpdateFirmwareDlg>(window, hid, SystemClock());
  dialog->SetEvents(window);
  dialog->ObserveStopRequest(g_stopRequested);
  ConsoleSession session(*dialog, window, queue, ToSessionOptions(options));
  const ExitStatus status = session.Run(g_stopRequested);
  // The outcome is out: nobody waits for the dialog's 100 ms steps here.
  dialog->OnClose(CUpdateFirmwareDlg::ShutdownWait::kPrompt);
  if (dialog->LeftThreadRunning()) {
    // A loop still runs and may touch the engine, the window or the HID layer at any moment:
    // leave without destroying any of them, or anything static.
    std::cout.flush();
    ExitLeavingThreads(status);
  }
  dialog.reset();
  return status;
}

// --json puts every word on standard output into JSON, each object with the place under
// --port; a person gets prose.
std::unique_ptr<RunReporter> MakeReporter(const CliOptions& options) {
  if (options.json && !options.port.empty()) {
    return std::make_unique<JsonReporter>(std::cout, RealSteadyNow, RealSteadyNow(), options.port);
  }
  if (options.json) return std::make_unique<JsonReporter>(std::cout);
  return std::make_unique<TextReporter>(std::cout, StdoutIsTerminal(), RealSteadyNow,
                                        options.verbose);
}

int RunList(const CliOptions& options) {
  const std::unique_ptr<HidPort> hid = OpenHidLayer(options);
  return hid ? ListDevices(*hid, std::cout, options.json) : kExitFailed;
}

std::unique_ptr<TrayView> MakeTrayView(const CliOptions& options) {
  if (options.json) return std::make_unique<TrayJson>(std::cout);
  if (PrepareTerminalRedraw()) return std::make_unique<TrayScreen>(std::cout, TerminalColumns());
  return std::make_unique<TrayLines>(std::cout, options.verbose);
}

UnitRunOptions ToUnitRunOptions(const CliOptions& options) {
  return {options.force, options.log, options.emulatorPath};
}

int RunTray(const CliOptions& options) {
  Results results(ResultsOf(options), std::cerr);
  if (!results.Ready()) return kExitFailed;
  std::unique_ptr<HidPort> hid = OpenHidLayer(options);
  if (!hid) return kExitFailed;
  const auto view = MakeTrayView(options);
  TrayRun tray({ToUnitRunOptions(options), WaitOf(options), InterruptedStatus}, *view,
               KeepsResults(options) ? &results : nullptr);
  // A stop goes on to the runs as soon as it comes.
  const StopWaker waker(g_stopSignal, [&tray] { tray.Interrupt(); });
  return tray.Run(std::move(hid), g_stopRequested);
}

int RunStation(const CliOptions& options) {
  Results results(ResultsOf(options), std::cerr);
  if (!results.Ready()) return kExitFailed;
  std::unique_ptr<HidPort> hid = OpenHidLayer(options);
  if (!hid) return kExitFailed;
  const auto view = MakeTrayView(options);
  StationOptions station{ToUnitRunOptions(options), options.stationPorts, options.maxUnits,
                         StopRequestsSeen, InterruptedStatus};
  StationRun run(std::move(station), *view, KeepsResults(options) ? &results : nullptr);
  // Each stop is looked at as soon as it comes: the first stops the taking of units, the
  // second goes on to the runs in flight.
  const StopWaker waker(g_stopSignal, [&run] { run.Interrupt(); });
  return run.Run(*hid);
}

}  // namespace

int main(int argc, char** argv) {
  RouteStopRequests(g_stopRequested, &RaiseStopSignal);
  const ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::cerr << kProgramName << ": " << parsed.error << '\n' << kTryHelp << '\n';
    return kExitFailed;
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    std::cout << UsageText(kProgramName);
    return EXIT_SUCCESS;
  }
  if (options.version) {
    if (options.json) {
      JsonReporter(std::cout).Version();
    } else {
      std::cout << VersionText();
    }
    return EXIT_SUCCESS;
  }
  if (options.list) return RunList(options);
  if (options.all) return RunTray(options);
  if (options.station) return RunStation(options);
  return RunUpdate(options, *MakeReporter(options));
}
