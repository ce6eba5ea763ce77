#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/run/ExitStatus.h"
#include "face/UpdateEvents.h"

namespace torva::cli {

// What one run of torva-update has to tell, whether as prose or as JSON lines.

// The dialog's three text fields.
enum class Field { kFileVersion, kDevice, kDeviceVersion };

// The stage a report is about: the engine's, or none before the first has started.
using Stage = std::optional<UpdateStage>;

// A stage's number as the reports count it: 1 and 2, 0 for none.
inline int StageNumber(Stage stage) {
  return stage ? static_cast<int>(*stage) + 1 : 0;
}

// How a message box looks on screen.
enum class MessageIcon { kNone, kError, kInformation };

// How the run starts. The carried versions are not told: a reporter knows them as the
// program's own.
struct RunStart {
  // Asked for with --log: where update.log goes, or an empty path when no directory can
  // hold it.
  std::optional<std::string> logPath;
};

// A device found and identified (or not), as the engine tells it.
using DeviceReport = DeviceIdentity;

struct ProgressReport {
  Stage stage;
  // The dialog's bar: its position and upper end.
  int position = 0;
  int high = 0;
  // How far the running stage is, 0 to 1.
  double stageFraction = 0.0;
  // Stage one: the image bytes programmed and verified. Stage two: how far into the package
  // the device has been served (the end of the last piece served).
  std::uint64_t bytes = 0;
  std::uint64_t totalBytes = 0;
};

class RunReporter {
 public:
  virtual ~RunReporter() = default;

  virtual void Started(const RunStart& start) = 0;
  // A field shows a new text; an emptied field is not reported.
  virtual void FieldChanged(Field field, const std::string& text) = 0;
  virtual void DeviceFound(const DeviceReport& device) = 0;
  virtual void StageStarted(Stage stage) = 0;
  // The bar has moved.
  virtual void Progress(const ProgressReport& progress) = 0;
  virtual void Message(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
  // A line of the console's own: why a run ended without a message box.
  virtual void Note(const std::string& text) = 0;
  // Why the run failed, beyond its message, told just before the outcome; a reporter that
  // shows no causes ignores it.
  virtual void Cause(const std::string& /*cause*/) {}
  // The run is over and the program exits with `status`; nothing is reported after this.
  virtual void Outcome(ExitStatus status) = 0;
};

}  // namespace torva::cli
