#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

#include "cli/run/JsonReporter.h"
#include "cli/tray/TrayView.h"

namespace torva::cli {

// --all --json: every event as torva-update --json writes it, each carrying "place": the
// events of each device's run with its place, the run's own (start, notes about no one
// device, the outcome) with null. At the end a "summary" object for each device (status,
// result and the text that says why), then the outcome of the whole run. A station's objects
// add what a window of its ports needs beyond a script: each unit's arrival with its serial
// number, the running count's numbers and the port a unit has freed.
class TrayJson final : public TrayView {
 public:
  explicit TrayJson(std::ostream& out, SteadyNow now = RealSteadyNow);
  ~TrayJson() override;

  void Started() override;
  void Begin(const std::vector<std::string>& places) override;
  std::size_t Arrived(const std::string& place) override;
  RunReporter& Lane(std::size_t index) override;
  void Note(const std::string& text) override;
  // An "arrival" object on the unit's lane: its place and serial number.
  void Taken(std::size_t index, const std::optional<std::string>& serial) override;
  // A note of the run's own, as a script reads the running count, with the count's numbers.
  void Counts(const UnitCounts& counts) override;
  // A note of the run's own that counts the stop requests taken in "stops", so that a
  // program that sends them knows when the next one will be heard apart from the last.
  void Stopping(int stops, const std::string& text) override;
  // A note of the run's own that names the freed port in "freed".
  void Freed(const std::string& place, const std::string& text) override;
  void Finish(const std::vector<DeviceResult>& results, ExitStatus status) override;

 private:
  std::ostream& out_;
  const SteadyNow now_;
  const JsonReporter::TimePoint start_;
  JsonReporter run_;
  std::vector<std::unique_ptr<JsonReporter>> lanes_;
};

}  // namespace torva::cli
