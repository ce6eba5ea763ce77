#pragma once

#include <optional>
#include <string>

#include "cli/run/RunEvents.h"
#include "cli/tray/TrayView.h"

namespace torva::cli {

// One device of --all, as its torva-update tells it: every event goes on to the device's
// lane of the view but the outcome, which is held until the program has ended, so that it
// is the device's last event and agrees with how the program ended. Remembers what says
// why the run ended, for the summary.
class TrayDevice final : public RunReporter {
 public:
  TrayDevice(std::string place, RunReporter& lane);

  void Started(const RunStart&) override {}
  void FieldChanged(Field field, const std::string& text) override;
  void DeviceFound(const DeviceReport& device) override;
  void StageStarted(Stage stage) override;
  void Progress(const ProgressReport& progress) override;
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void Note(const std::string& text) override;
  void Cause(const std::string& cause) override { cause_ = cause; }
  void Outcome(ExitStatus status) override;

  // A line the program wrote on its standard error: shown as a note, and the reason only
  // while nothing else has said why.
  void ErrorLine(const std::string& text);
  // The program could not be started.
  DeviceResult NotStarted(const std::string& why);
  // The program has ended with `exitStatus` (nullopt: by a signal). Its outcome goes out
  // now, or a failure that says what went wrong when it gave none or ended otherwise.
  DeviceResult Ended(std::optional<int> exitStatus);

 private:
  DeviceResult Failed(const std::string& why);

  const std::string place_;
  RunReporter& lane_;
  std::optional<ExitStatus> outcome_;
  std::string reason_;
  std::string cause_;
  bool reasonFromRun_ = false;
};

}  // namespace torva::cli
