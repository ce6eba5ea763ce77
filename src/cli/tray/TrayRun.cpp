#include "cli/tray/TrayRun.h"

#include <algorithm>
#include <thread>

#include "cli/tray/ChildEvents.h"
#include "cli/tray/ChildRuns.h"
#include "cli/run/ConsoleNotes.h"
#include "cli/tray/TrayDevice.h"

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
// A run that has not ended by then is stuck, and is stopped as an interrupt would stop it,
// then by force after the grace above. A whole update takes some 36 s on the emulator's
// full-speed frame model (one report a millisecond) and a few minutes on a device that
// keeps answering idle while it writes its flash; fifteen minutes is several times any
// update that still makes progress, and still frees the device's place within a shift.
constexpr std::chrono::minutes kRunDeadline{15};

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
    const bool stopped = stop.load();
    const ExitStatus status = stopped ? kExitFailed : kExitNoDevice;
    view_.Note(stopped ? kInterruptedNote : kNoDeviceNote);
    view_.Finish({}, status);
    return status;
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

// The runs of one tray, from their start to their end.
class TrayRun::Runs {
 public:
  Runs(TrayView& view, const std::vector<std::string>& places) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      devices_.push_back(std::make_unique<TrayDevice>(places[i], view.Lane(i)));
    }
    results_.resize(places.size());
  }

  void Start(std::size_t index, const std::optional<std::string>& self,
             const std::vector<std::string>& arguments) {
    std::vector<std::string> line = {self.value_or("")};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::string error = kNoOwnPath;
    if (self && children_.Start(index, *self, line, error)) {
      ++running_;
    } else {
      results_[index] = devices_[index]->NotStarted(error);
    }
  }

  // Until every run has ended: their events to their devices, a stop passed on to them.
  std::vector<DeviceResult> Follow(TrayView& view, const std::atomic<bool>& stop) {
    while (running_ > 0) {
      if (const auto event = children_.Next(kPoll)) Take(*event);
      children_.Supervise(stop.load());
      view.Tick();
    }
    return std::move(results_);
  }

 private:
  void Take(const ChildEvent& event) {
    TrayDevice& device = *devices_[event.index];
    if (event.kind == ChildEvent::Kind::kEnded) {
      results_[event.index] = device.Ended(event.exitStatus);
      --running_;
    } else if (event.kind == ChildEvent::Kind::kErrorLine ||
               !DecodeChildEvent(event.text, device)) {
      device.ErrorLine(event.text);
    }
  }

  std::vector<std::unique_ptr<TrayDevice>> devices_;
  std::vector<DeviceResult> results_;
  ChildRuns children_{{kRunDeadline, kStopGrace}};
  std::size_t running_ = 0;
};

ExitStatus TrayRun::UpdateAll(const std::vector<PresentDevice>& devices,
                              const std::atomic<bool>& stop) {
  const std::vector<std::string> places = PlacesOf(devices);
  view_.Begin(places);
  Runs runs(view_, places);
  const auto self = OwnProgramPath();
  for (std::size_t i = 0; i < places.size(); ++i) runs.Start(i, self, ChildArguments(places[i]));
  for (std::size_t i = places.size(); i < devices.size(); ++i) view_.Note(kNoPlaceNote);
  std::vector<DeviceResult> results = runs.Follow(view_, stop);
  results.resize(devices.size(), {std::nullopt, kExitFailed, kNoPlaceNote});
  return Finish(std::move(results));
}

ExitStatus TrayRun::Finish(std::vector<DeviceResult> results) {
  const bool allWell = std::all_of(results.begin(), results.end(), EndedWell);
  const ExitStatus status = allWell ? kExitUpdated : kExitFailed;
  view_.Finish(results, status);
  return status;
}

}  // namespace torva::cli
