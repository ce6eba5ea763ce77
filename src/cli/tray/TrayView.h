#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run/ExitStatus.h"
#include "cli/run/RunEvents.h"

namespace torva::cli {

// How the update of one device of --all ended.
struct DeviceResult {
  std::optional<std::string> place;  // nullopt: a device whose place cannot be told
  ExitStatus status = kExitFailed;
  // The message or note that says why: the last message box's text, or the console's line.
  std::string reason;
  // Why it failed beyond that, as the run said (its outcome's cause), or what went wrong
  // with the run itself; empty when nothing more is known.
  std::string cause;
};

// A station's running count of the units whose runs have ended, and the sentence that says it
// ("Updated 3, up to date 1, failed 0"); failed counts every other end, interrupted too.
struct UnitCounts {
  long updated = 0;
  long upToDate = 0;
  long failed = 0;
  std::string text;
};

// Whether the device ended as hoped: updated, or already up to date.
inline bool EndedWell(const DeviceResult& result) {
  return result.status == kExitUpdated || result.status == kExitUpToDate;
}

// What --all shows: the run's events for each device, as a line for each on a terminal, as
// lines marked with their place elsewhere, or as JSON objects that carry their place; then a
// summary. Called from one thread.
class TrayView {
 public:
  virtual ~TrayView() = default;

  // The run has started (before any device is found).
  virtual void Started() = 0;
  // The devices to update are these, in this order; no more will come.
  virtual void Begin(const std::vector<std::string>& places) = 0;
  // A station: a unit has arrived at `place` and its run starts; it reports to the lane at
  // the index returned. A port seen before keeps its line, which starts anew.
  virtual std::size_t Arrived(const std::string& place) = 0;
  // A station: the unit whose run reports to lane `index` is taken, with its USB serial
  // number when it has one.
  virtual void Taken(std::size_t /*index*/, const std::optional<std::string>& /*serial*/) {}
  // A station: how many units ended how so far.
  virtual void Counts(const UnitCounts& /*counts*/) {}
  // A station: the `stops`th stop request (1 or 2) has been taken, as `text` says.
  virtual void Stopping(int /*stops*/, const std::string& text) { Note(text); }
  // A station: the unit at `place` has left, and `text` says that its port is free again.
  virtual void Freed(const std::string& /*place*/, const std::string& text) { Note(text); }
  // What the run of the device at `index` of those places reports.
  virtual RunReporter& Lane(std::size_t index) = 0;
  // A line about no one device (one whose place cannot be told, no device at all).
  virtual void Note(const std::string& text) = 0;
  // Called several times a second while the devices are updated: a screen redraws here.
  virtual void Tick() {}
  // The run is over: how each device ended, and the status the program exits with.
  virtual void Finish(const std::vector<DeviceResult>& results, ExitStatus status) = 0;
};

}  // namespace torva::cli
