#include "cli/tray/TrayRun.h"

#include <algorithm>
#include <thread>

#include "cli/run/ConsoleNotes.h"
#include "cli/tray/ChildRuns.h"
#include "cli/tray/TrayDevice.h"

namespace torva::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPoll{100};
// Devices plugged in together (a tray on one hub) attach over a second or so: once the first
// is there after a wait, the search goes on until no more has come for this long.
constexpr std::chrono::milliseconds kSettle{1000};
constexpr std::chrono::milliseconds kLongestSettle{10000};

bool SamePlaces(const std::vector<PresentDevice>& a, const std::vector<PresentDevice>& b) {
  return a.size() == b.size() && PlacesOf(a) == PlacesOf(b);
}

// Sleeps one poll; false when the run was stopped meanwhile.
bool PollWait(const std::atomic<bool>& stop) {
  std::this_thread::sleep_for(kPoll);
  return !stop.load();
}

}  // namespace

TrayRun::TrayRun(TrayOptions options, TrayView& view, UnitObserver* observer)
    : options_(std::move(options)), view_(view), observer_(observer), children_(kUnitRunLimits) {}

ExitStatus TrayRun::Run(std::unique_ptr<HidPort> hid, const std::atomic<bool>& stop) {
  view_.Started();
  std::vector<PresentDevice> devices = AwaitDevices(*hid, stop);
  // The runs find the devices themselves; nothing of this program holds them meanwhile.
  hid.reset();
  if (devices.empty()) {
    const bool stopped = stop.load();
    const ExitStatus status = stopped ? options_.interruptedStatus() : kExitNoDevice;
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

// The runs of one tray, from their start to their end.
class TrayRun::Runs {
 public:
  Runs(TrayView& view, const std::vector<PresentDevice>& devices, UnitObserver* observer,
       ChildRuns& children)
      : children_(children) {
    for (const PresentDevice& device : devices) {
      if (!device.place) continue;
      const std::size_t i = devices_.size();
      RunReporter* lane = &view.Lane(i);
      if (observer != nullptr)
        lane = &observer->UnitStarted(i, *device.place, device.serial, *lane);
      devices_.push_back(std::make_unique<TrayDevice>(*device.place, *lane));
    }
    results_.resize(devices_.size());
  }

  void Start(std::size_t index, const UnitRunOptions& options, const std::string& place) {
    if (auto failed = StartUnitRun(children_, index, options, place, *devices_[index])) {
      results_[index] = std::move(*failed);
    } else {
      ++running_;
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
    if (auto ended = TakeUnitEvent(event, *devices_[event.index])) {
      results_[event.index] = std::move(*ended);
      --running_;
    }
  }

  std::vector<std::unique_ptr<TrayDevice>> devices_;
  std::vector<DeviceResult> results_;
  ChildRuns& children_;
  std::size_t running_ = 0;
};

ExitStatus TrayRun::UpdateAll(const std::vector<PresentDevice>& devices,
                              const std::atomic<bool>& stop) {
  const std::vector<std::string> places = PlacesOf(devices);
  view_.Begin(places);
  Runs runs(view_, devices, observer_, children_);
  for (std::size_t i = 0; i < places.size(); ++i) runs.Start(i, options_.units, places[i]);
  for (std::size_t i = places.size(); i < devices.size(); ++i) view_.Note(kNoPlaceNote);
  std::vector<DeviceResult> results = runs.Follow(view_, stop);
  results.resize(devices.size(), {std::nullopt, kExitFailed, kNoPlaceNote, {}});
  return Finish(std::move(results), stop);
}

ExitStatus TrayRun::Finish(std::vector<DeviceResult> results, const std::atomic<bool>& stop) {
  const bool allWell = std::all_of(results.begin(), results.end(), EndedWell);
  const ExitStatus status = stop.load() ? options_.interruptedStatus()
                            : allWell   ? kExitUpdated
                                        : kExitFailed;
  view_.Finish(results, status);
  return status;
}

}  // namespace torva::cli
