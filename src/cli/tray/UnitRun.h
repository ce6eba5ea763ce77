#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/ExitStatus.h"
#include "cli/tray/ChildRuns.h"
#include "cli/tray/TrayDevice.h"
#include "cli/tray/TrayView.h"

// One unit's update as --all and a station run it: a torva-update --port PLACE --json of its
// own, whose events come back through ChildRuns to the unit's TrayDevice.
namespace torva::cli {

inline constexpr char kNoPlaceNote[] =
    "A TORVA-LX2 is present whose USB place cannot be told; it is not updated.";

struct UnitRunOptions {
  bool force = false;
  // Each run keeps an update.log of its own in the log's folder, named by its place and the
  // time it started.
  bool log = false;
  // Given on to each run with --emulator when not empty.
  std::string emulatorAddress;
};

// What --all and a station tell of each unit's run beyond their view's lane (for its record).
class UnitObserver {
 public:
  virtual ~UnitObserver() = default;
  // A unit has come at `place` (with its USB serial number, when it has one) and its run
  // starts: the reporter returned hears the run's events and passes them on to `lane`.
  virtual RunReporter& UnitStarted(std::size_t unit, const std::string& place,
                                   const std::optional<std::string>& serial, RunReporter& lane) = 0;
  // The unit's run has ended and nothing reports to that reporter any more.
  virtual void UnitEnded(std::size_t /*unit*/) {}
};

// A run asked to stop ends through the engine's shutdown, 2.1 s at most for each loop.
inline constexpr std::chrono::milliseconds kUnitStopGrace{10000};
// A run that has not ended by then is stuck, and is stopped as an interrupt would stop it,
// then by force after the grace above. A whole update takes some 36 s on the emulator's
// full-speed frame model (one report a millisecond) and a few minutes on a device that
// keeps answering idle while it writes its flash; fifteen minutes is several times any
// update that still makes progress, and still frees the device's place within a shift.
inline constexpr std::chrono::minutes kUnitRunDeadline{15};
inline constexpr ChildLimits kUnitRunLimits{kUnitRunDeadline, kUnitStopGrace};

// The name of the log of the run for the unit at `place` that starts at `started`:
// "update-1-2.3-20270103T214007042Z.log", each character of the place that is not a letter,
// a digit, '.' or '-' as '_' (a Windows location path has '#' and brackets).
std::string UnitLogName(const std::string& place, std::chrono::system_clock::time_point started);

// The arguments of the run for the unit at `place`, after the program's own path.
std::vector<std::string> UnitRunArguments(const UnitRunOptions& options, const std::string& place);

// Starts the run of the unit at `place` as `index` of `children`, with this program's own
// path; the unit's result at once when it cannot start.
std::optional<DeviceResult> StartUnitRun(ChildRuns& children, std::size_t index,
                                         const UnitRunOptions& options, const std::string& place,
                                         TrayDevice& device);

// Passes one event of a unit's run on to its device: the unit's result once the run has
// ended, nullopt before.
std::optional<DeviceResult> TakeUnitEvent(const ChildEvent& event, TrayDevice& device);

}  // namespace torva::cli
