#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/ExitStatus.h"
#include "cli/tray/ChildRuns.h"
#include "cli/tray/DevicesPresent.h"
#include "cli/tray/TrayView.h"
#include "cli/tray/UnitRun.h"
#include "device/HidPort.h"

namespace torva::cli {

struct TrayOptions {
  UnitRunOptions units;
  // How long to wait for the first device; empty: for ever.
  std::optional<std::chrono::milliseconds> wait;
  // The status of a run ended by a stop request: which request it was decides.
  std::function<ExitStatus()> interruptedStatus = [] { return kExitInterrupted; };
};

// torva-update --all: finds every TORVA-LX2 present and updates them all at once, each by a
// torva-update --port PLACE --json of its own, whose events it reads and shows through
// `view`; then the summary. Exits kExitUpdated only when every device ended updated or up
// to date, kExitNoDevice when no device came within the wait, the interrupted status when
// stopped, kExitFailed otherwise.
class TrayRun {
 public:
  // `observer`, when given, hears of each device's run (for its record).
  TrayRun(TrayOptions options, TrayView& view, UnitObserver* observer = nullptr);

  // `hid` is used to find the devices and let go of before the runs start. Ends early, as
  // the runs do, when `stop` is set.
  ExitStatus Run(std::unique_ptr<HidPort> hid, const std::atomic<bool>& stop);
  // `stop` has just been set: the runs are asked to stop at once, instead of after the next
  // wait for one of their events. Safe from any thread.
  void Interrupt() { children_.Interrupt(); }

 private:
  // The devices present once the first one is there (and, after a wait, once no more come);
  // empty when none came within the wait or the run was stopped.
  std::vector<PresentDevice> AwaitDevices(HidPort& hid, const std::atomic<bool>& stop) const;
  std::vector<PresentDevice> Settle(HidPort& hid, std::vector<PresentDevice> found,
                                    const std::atomic<bool>& stop) const;
  ExitStatus UpdateAll(const std::vector<PresentDevice>& devices, const std::atomic<bool>& stop);
  ExitStatus Finish(std::vector<DeviceResult> results, const std::atomic<bool>& stop);

  class Runs;

  const TrayOptions options_;
  TrayView& view_;
  UnitObserver* const observer_;
  ChildRuns children_;
};

}  // namespace torva::cli
