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
  explicit TrayLines(std::ostream& out);
  ~TrayLines() override;

  void Started() override;
  void Begin(const std::vector<std::string>& places) override;
  RunReporter& Lane(std::size_t index) override;
  void Note(const std::string& text) override;
  void Finish(const std::vector<DeviceResult>& results, ExitStatus status) override;

 private:
  class MarkedLane;

  std::ostream& out_;
  std::vector<std::unique_ptr<MarkedLane>> lanes_;
};

}  // namespace torva::cli
