#include "cli/TrayRun.h"

#include <algorithm>
#include <thread>

#include "cli/ChildEvents.h"
#include "cli/ChildRuns.h"
#include "cli/ConsoleNotes.h"
#include "cli/TrayDevice.h"

namespace torva::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNoPlaceNote[] =
    "A TORVA-LX2 is present whose USB place cannot be told; it is not updated.";
constexpr char kNoOwnPath[] = "this program's own path cannot be told";

constexpr char kPortArgument[] = "--port=";
constexpr char kEmulatorArgument[] = "--emulator=";
constexpr char kJsonArgument[] = "--json";
constexpr char kForceArgument[] = "--force";
constexpr char kWaitArgument[] = "--wait";
// Each run looks for a device that is there already; one it cannot update is told within
// this wait, instead of being waited on for ever. Long enough for a loaded machine to find
// and identify a device that can be updated (a run waits on while it identifies one).
constexpr char kChildWaitSeconds[] = "10";

constexpr std::chrono::milliseconds kPoll{100};
// Devices plugged in together (a tray on one hub) attach over a second or so: once the first
// is there after a wait, the search goes on until no more has come for this long.
constexpr std::chrono::milliseconds kSettle{1000};
constexpr std::chrono::milliseconds kLongestSettle{10000};
// A run asked to stop ends through the engine's shutdown, 2.1 s at most for each loop.
constexpr std::chrono::milliseconds kStopGrace{10000};

bool SamePlaces(const std::vector<PresentDevice>& a, const std::vector<PresentDevice>& b) {
  return a.size() == b.size() && PlacesOf(a) == PlacesOf(b);
}

// Sleeps one poll; false when the run was stopped meanwhile.
bool PollWait(const std::atomic<bool>& stop) {
  std::this_thread::sleep_for(kPoll);
  return !stop.load();
}

}  // namespace

TrayRun::TrayRun(TrayOptions options, TrayView& view) : options_(std::move(options)), view_(view) {}

ExitStatus TrayRun::Run(std::unique_ptr<HidPort> hid, const std::atomic<bool>& stop) {
  view_.Started();
  std::vector<PresentDevice> devices = AwaitDevices(*hid, stop);
  // The runs find the devices themselves; nothing of this program holds them meanwhile.
  hid.reset();
  if (devices.empty()) {
    view_.Note(stop.load() ? kInterruptedNote : kNoDeviceNote);
    view_.Finish({}, stop.load() ? kExitFailed : kExitNoDevice);
    return stop.load() ? kExitFailed : kExitNoDevice;
  }
  return UpdateAll(devices, stop);
}

std::vector<PresentDevice> TrayRun::AwaitDevices(HidPort& hid,
                                                 const std::atomic<bool>& stop) const {
  const auto start = Clock::now();
  for (bool waited = false;; waited = true) {
    auto devices = DevicesPresent(hid).value_or(std::vector<PresentDevice>{});
    if (!devices.empty()) return waited ? Settle(hid, std::move(devices), stop) : devices;
    if (options_.wait && Clock::now() - start >= *options_.wait) return {};
    if (!PollWait(stop)) return {};
  }
}

std::vector<PresentDevice> TrayRun::Settle(HidPort& hid, std::vector<PresentDevice> found,
                                           const std::atomic<bool>& stop) const {
  const auto start = Clock::now();
  auto lastChange = start;
  while (Clock::now() - lastChange < kSettle && Clock::now() - start < kLongestSettle) {
    if (!PollWait(stop)) return {};
    auto now = DevicesPresent(hid).value_or(std::vector<PresentDevice>{});
    if (now.empty() || SamePlaces(now, found)) continue;
    found = std::move(now);
    lastChange = Clock::now();
  }
  return found;
}

std::vector<std::string> TrayRun::ChildArguments(const std::string& place) const {
  std::vector<std::string> arguments = {kPortArgument + place, kJsonArgument, kWaitArgument,
                                        kChildWaitSeconds};
  if (options_.force) arguments.push_back(kForceArgument);
  if (!options_.emulatorAddress.empty()) {
    arguments.push_back(kEmulatorArgument + options_.emulatorAddress);
  }
  return arguments;
}

ExitStatus TrayRun::UpdateAll(const std::vector<PresentDevice>& devices,
                              const std::atomic<bool>& stop) {
  const std::vector<std::string> places = PlacesOf(devices);
  view_.Begin(places);
  std::vector<DeviceResult> results(places.size());
  std::vector<std::unique_ptr<TrayDevice>> runs;
  ChildRuns children;
  const auto self = OwnProgramPath();
  std::size_t running = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    runs.push_back(std::make_unique<TrayDevice>(places[i], view_.Lane(i)));
    std::vector<std::string> arguments = {self.value_or("")};
    for (std::string& argument : ChildArguments(places[i])) arguments.push_back(argument);
    std::string error = kNoOwnPath;
    if (self && children.Start(i, *self, arguments, error)) {
      ++running;
    } else {
      results[i] = runs[i]->NotStarted(error);
    }
  }
  for (std::size_t i = places.size(); i < devices.size(); ++i) {
    view_.Note(kNoPlaceNote);
    results.push_back({std::nullopt, kExitFailed, kNoPlaceNote});
  }

  std::optional<Clock::time_point> stopAsked;
  bool killed = false;
  while (running > 0) {
    if (const auto event = children.Next(kPoll)) {
      TrayDevice& run = *runs[event->index];
      if (event->kind == ChildEvent::Kind::kEnded) {
        results[event->index] = run.Ended(event->exitStatus);
        --running;
      } else if (event->kind == ChildEvent::Kind::kErrorLine ||
                 !DecodeChildEvent(event->text, run)) {
        run.ErrorLine(event->text);
      }
    }
    if (stop.load() && !stopAsked) {
      children.RequestStop();
      stopAsked = Clock::now();
    }
    if (stopAsked && !killed && Clock::now() - *stopAsked > kStopGrace) {
      children.Kill();
      killed = true;
    }
    view_.Tick();
  }
  return Finish(std::move(results));
}

ExitStatus TrayRun::Finish(std::vector<DeviceResult> results) {
  const bool allWell = std::all_of(results.begin(), results.end(), [](const DeviceResult& r) {
    return r.status == kExitUpdated || r.status == kExitUpToDate;
  });
  const ExitStatus status = allWell ? kExitUpdated : kExitFailed;
  view_.Finish(results, status);
  return status;
}

}  // namespace torva::cli
