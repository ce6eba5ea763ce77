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
// result and the text that says why), then the outcome of the whole run.
class TrayJson final : public TrayView {
 public:
  explicit TrayJson(std::ostream& out, SteadyNow now = RealSteadyNow);
  ~TrayJson() override;

  void Started() override;
  void Begin(const std::vector<std::string>& places) override;
  std::size_t Arrived(const std::string& place) override;
  RunReporter& Lane(std::size_t index) override;
  void Note(const std::string& text) override;
  // A note of the run's own, as a script reads the running count.
  void Counts(const std::string& text) override { Note(text); }
  void Finish(const std::vector<DeviceResult>& results, ExitStatus status) override;

 private:
  std::ostream& out_;
  const SteadyNow now_;
  const JsonReporter::TimePoint start_;
  JsonReporter run_;
  std::vector<std::unique_ptr<JsonReporter>> lanes_;
};

}  // namespace torva::cli
