#include "cli/station/StationRun.h"

#include <algorithm>
#include <chrono>

#include "cli/tray/DevicesPresent.h"

namespace torva::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kWatchingAll[] = "Watching every port for units.";
constexpr char kWatchingSome[] = "Watching for units at ";
constexpr char kPlaceSeparator[] = ", ";
constexpr char kFinishing[] =
    "Stopping: no new update starts; the updates in flight finish. Stop again to interrupt "
    "them.";
constexpr char kInterrupting[] = "Interrupting the updates in flight.";
constexpr char kPortFreeStart[] = "Port ";
constexpr char kPortFreeEnd[] = " is free: its unit has left.";
constexpr char kUpdatedWord[] = "Updated ";
constexpr char kUpToDateWord[] = ", up to date ";
constexpr char kFailedWord[] = ", failed ";

// How often the ports are looked at: as often as the engine's own search for a device.
constexpr std::chrono::milliseconds kLookPeriod{100};
// The longest wait for a run's event, so that stop requests and the screen are seen to.
constexpr std::chrono::milliseconds kEventWait{50};

std::string Joined(const std::vector<std::string>& places) {
  std::string list;
  for (const std::string& place : places) list += (list.empty() ? "" : kPlaceSeparator) + place;
  return list;
}

}  // namespace

StationRun::StationRun(StationOptions options, TrayView& view, UnitObserver* observer)
    : options_(std::move(options)), view_(view), observer_(observer) {}

StationRun::~StationRun() = default;

UnitCounts StationRun::CountsOf(const std::vector<DeviceResult>& results) {
  const auto count = [&](ExitStatus status) {
    return static_cast<long>(
        std::count_if(results.begin(), results.end(),
                      [status](const DeviceResult& r) { return r.status == status; }));
  };
  const auto updated = count(kExitUpdated);
  const auto upToDate = count(kExitUpToDate);
  const auto failed = static_cast<long>(results.size()) - updated - upToDate;
  return {updated, upToDate, failed,
          kUpdatedWord + std::to_string(updated) + kUpToDateWord + std::to_string(upToDate) +
              kFailedWord + std::to_string(failed)};
}

ExitStatus StationRun::Run(HidPort& hid) {
  view_.Started();
  view_.Note(options_.ports.empty() ? std::string(kWatchingAll)
                                    : kWatchingSome + Joined(options_.ports) + ".");
  view_.Counts(CountsOf(results_));
  auto nextLook = Clock::now();
  for (;;) {
    const int stops = StopRequests();
    TellStopping(stops);
    if (!Accepting(stops) && units_.empty()) break;
    if (Accepting(stops) && Clock::now() >= nextLook) {
      Look(hid);
      nextLook = Clock::now() + kLookPeriod;
    }
    if (const auto event = children_.Next(kEventWait)) Take(*event);
    // Asked again: a stop that ended the wait just now goes on to the runs at once.
    children_.Supervise(StopRequests() >= 2);
    view_.Tick();
  }
  const bool allWell = std::all_of(results_.begin(), results_.end(), EndedWell);
  const ExitStatus status = StopRequests() > 0 ? options_.interruptedStatus()
                            : allWell          ? kExitUpdated
                                               : kExitFailed;
  view_.Finish(results_, status);
  return status;
}

int StationRun::StopRequests() const {
  return options_.stopRequests ? options_.stopRequests() : 0;
}

bool StationRun::Accepting(int stops) const {
  return stops == 0 && (!options_.maxUnits || taken_ < *options_.maxUnits);
}

void StationRun::TellStopping(int stops) {
  if (stops <= stopsTold_) return;
  if (stopsTold_ == 0) view_.Stopping(1, kFinishing);
  if (stops >= 2 && stopsTold_ < 2) view_.Stopping(2, kInterrupting);
  stopsTold_ = stops;
}

// A unit is taken at the first look that finds it at a port with nothing running or done
// there; a port whose unit is done is free again once a look finds it empty.
void StationRun::Look(HidPort& hid) {
  const auto here = PlacesHere(hid);
  for (auto& [place, port] : ports_) {
    if (port.done && here.count(place) == 0) {
      port.done = false;
      view_.Freed(place, kPortFreeStart + place + kPortFreeEnd);
    }
  }
  for (const auto& [place, path] : here) {
    const Port& port = ports_[place];
    // The serial number is asked once, of a unit taken, before its run opens it.
    if (!port.running && !port.done && Accepting(0)) Arrive(place, hid.SerialOf(path));
  }
}

std::map<std::string, std::string> StationRun::PlacesHere(HidPort& hid) {
  std::map<std::string, std::string> here;
  const auto present = DevicesPresent(hid, /*withSerials=*/false);
  if (!present) return here;
  bool placeless = false;
  for (const PresentDevice& device : *present) {
    if (!device.place) placeless = true;
    if (device.place && Watched(*device.place)) here.emplace(*device.place, device.path);
  }
  // Said once for as long as such a device stays, not at every look.
  if (placeless && !placelessTold_ && options_.ports.empty()) view_.Note(kNoPlaceNote);
  placelessTold_ = placeless;
  return here;
}

bool StationRun::Watched(const std::string& place) const {
  return options_.ports.empty() ||
         std::find(options_.ports.begin(), options_.ports.end(), place) != options_.ports.end();
}

void StationRun::Arrive(const std::string& place, const std::optional<std::string>& serial) {
  const std::size_t index = taken_++;
  ports_[place].running = true;
  const std::size_t laneIndex = view_.Arrived(place);
  view_.Taken(laneIndex, serial);
  RunReporter* lane = &view_.Lane(laneIndex);
  if (observer_ != nullptr) lane = &observer_->UnitStarted(index, place, serial, *lane);
  Unit unit{place, serial, std::make_unique<TrayDevice>(place, *lane)};
  if (auto failed = StartUnitRun(children_, index, options_.units, place, *unit.device)) {
    End(index, place, *failed);
    return;
  }
  units_.emplace(index, std::move(unit));
}

void StationRun::Take(const ChildEvent& event) {
  const auto found = units_.find(event.index);
  if (found == units_.end()) return;
  if (auto ended = TakeUnitEvent(event, *found->second.device)) {
    children_.Forget(event.index);
    const std::string place = found->second.place;
    units_.erase(found);
    End(event.index, place, *ended);
  }
}

void StationRun::End(std::size_t unit, const std::string& place, const DeviceResult& result) {
  Port& port = ports_[place];
  port.running = false;
  port.done = true;
  results_.push_back(result);
  if (observer_ != nullptr) observer_->UnitEnded(unit);
  view_.Counts(CountsOf(results_));
}

}  // namespace torva::cli
