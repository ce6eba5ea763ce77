#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

#include "cli/run/SteadyTime.h"
#include "cli/tray/TrayView.h"

namespace torva::cli {

// --all on a terminal: a line for each device, redrawn in place at most ten times a second:
// its place, what it is doing, a bar of the whole update and the last thing it said.
//
//   1-1    SoC package      [##########          ]  61%  Device version: M:V1.15  S:V1.22
//   1-2    failed           [###                 ]  15%  Error: Checksum error!
//
// Each line is cut to the terminal's width, so that no line wraps and the redraw stays in
// place. The summary follows the lines at the end.
class TrayScreen final : public TrayView {
 public:
  TrayScreen(std::ostream& out, int columns, SteadyNow now = RealSteadyNow);
  ~TrayScreen() override;

  void Started() override;
  void Begin(const std::vector<std::string>& places) override;
  std::size_t Arrived(const std::string& place) override;
  // Drawn as a line of its own below the device lines.
  void Counts(const UnitCounts& counts) override;
  RunReporter& Lane(std::size_t index) override;
  void Note(const std::string& text) override;
  void Tick() override;
  void Finish(const std::vector<DeviceResult>& results, ExitStatus status) override;

 private:
  class Row;
  void Draw();
  // Moves the cursor back to the start of the first device line drawn, if any.
  void BackToFirstRow();
  // `text` as a line of its own, cut to the terminal's width and cleared to its end.
  void WriteLine(const std::string& text);

  std::ostream& out_;
  const std::size_t columns_;
  const SteadyNow now_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::size_t placeWidth_ = 0;
  std::string counts_;
  bool countsChanged_ = false;
  std::size_t drawnRows_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace torva::cli
