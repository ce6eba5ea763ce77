#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "cli/tray/TrayView.h"

namespace torva::cli {

// --all without a terminal (a pipe, a log file, CI): each device's run as torva-update
// prints it without a terminal, every line marked with the device's place, then the
// summary.
//
//   [1-2] Stage 1 of 2: programming the microcontroller
//   [1-2] Error: Checksum error!
//
// The carried versions, the same for every device, are printed once at the start.
class TrayLines final : public TrayView {
 public:
  // `verbose`: a failed run's cause is printed too.
  explicit TrayLines(std::ostream& out, bool verbose = false);
  ~TrayLines() override;

  void Started() override;
  void Begin(const std::vector<std::string>& places) override;
  std::size_t Arrived(const std::string& place) override;
  void Counts(const UnitCounts& counts) override;
  RunReporter& Lane(std::size_t index) override;
  void Note(const std::string& text) override;
  void Finish(const std::vector<DeviceResult>& results, ExitStatus status) override;

 private:
  class MarkedLane;

  std::ostream& out_;
  const bool verbose_;
  std::vector<std::unique_ptr<MarkedLane>> lanes_;
};

}  // namespace torva::cli
