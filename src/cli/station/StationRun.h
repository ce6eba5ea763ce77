#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/ExitStatus.h"
#include "cli/tray/ChildRuns.h"
#include "cli/tray/TrayDevice.h"
#include "cli/tray/TrayView.h"
#include "cli/tray/UnitRun.h"
#include "device/HidPort.h"

namespace torva::cli {

struct StationOptions {
  UnitRunOptions units;
  // The ports the station is locked to; empty: every port.
  std::vector<std::string> ports;
  // Ends once this many units have been taken and their runs have ended; empty: until
  // stopped.
  std::optional<std::size_t> maxUnits;
  // How many stop requests have come: at the first no new update starts and those in flight
  // finish; from the second they are interrupted.
  std::function<int()> stopRequests;
  // The status of a station ended by a stop request.
  std::function<ExitStatus()> interruptedStatus = [] { return kExitInterrupted; };
};

// torva-update --station: watches the ports and updates each unit as it arrives, any number
// at once, each by a torva-update --port PLACE --json of its own (as --all runs them). One
// update per arrival: a unit that has finished is not taken again until it has left its
// port. Exits with the interrupted status when stopped, otherwise kExitUpdated when every
// unit ended updated or up to date and kExitFailed when one did not.
class StationRun {
 public:
  StationRun(StationOptions options, TrayView& view, UnitObserver* observer = nullptr);
  ~StationRun();

  // `hid` is only enumerated, never opened: the runs open the units.
  ExitStatus Run(HidPort& hid);
  // A stop request has come: Run looks at the requests at once, instead of after its next
  // wait for a run's event, and passes a second one on to the runs in flight. Safe from any
  // thread.
  void Interrupt() { children_.Interrupt(); }

  // The running count: "Updated 3, up to date 1, failed 0".
  static UnitCounts CountsOf(const std::vector<DeviceResult>& results);

 private:
  struct Port {
    bool running = false;
    // Its run has ended and the unit has not left yet.
    bool done = false;
  };
  struct Unit {
    std::string place;
    std::optional<std::string> serial;
    std::unique_ptr<TrayDevice> device;
  };

  int StopRequests() const;
  bool Accepting(int stops) const;
  void Look(HidPort& hid);
  // The units at the watched ports: the path of each, by place.
  std::map<std::string, std::string> PlacesHere(HidPort& hid);
  bool Watched(const std::string& place) const;
  void Arrive(const std::string& place, const std::optional<std::string>& serial);
  void Take(const ChildEvent& event);
  void End(std::size_t unit, const std::string& place, const DeviceResult& result);
  void TellStopping(int stops);

  const StationOptions options_;
  TrayView& view_;
  UnitObserver* const observer_;
  std::map<std::string, Port> ports_;
  std::map<std::size_t, Unit> units_;
  std::vector<DeviceResult> results_;
  std::size_t taken_ = 0;
  int stopsTold_ = 0;
  bool placelessTold_ = false;
  ChildRuns children_{kUnitRunLimits};
};

}  // namespace torva::cli
