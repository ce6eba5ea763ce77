#include "cli/station/UnitRecorder.h"

#include "cli/run/ProgressText.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {

UnitRecorder::UnitRecorder(RunReporter& next, std::string station, std::optional<std::string> place,
                           std::function<std::optional<std::string>()> serial, Sink sink)
    : next_(next),
      serial_(std::move(serial)),
      sink_(std::move(sink)),
      steadyStart_(std::chrono::steady_clock::now()) {
  record_.station = std::move(station);
  record_.place = std::move(place);
  record_.started = std::chrono::system_clock::now();
}

void UnitRecorder::Started(const RunStart& start) {
  next_.Started(start);
}

void UnitRecorder::FieldChanged(Field field, const std::string& text) {
  next_.FieldChanged(field, text);
}

// The first identification tells the versions before; each later one what the device holds.
void UnitRecorder::DeviceFound(const DeviceReport& device) {
  if (device.identified) {
    if (device.mVersion) mLast_ = device.mVersion;
    if (device.sVersion) sLast_ = device.sVersion;
    if (!record_.mVersionBefore && !record_.sVersionBefore) {
      record_.mVersionBefore = device.mVersion;
      record_.sVersionBefore = device.sVersion;
    }
  }
  next_.DeviceFound(device);
}

void UnitRecorder::StageStarted(Stage stage) {
  next_.StageStarted(stage);
}

void UnitRecorder::Progress(const ProgressReport& progress) {
  // Stage one counts the image verified page by page; stage two ends its bar at the top once
  // the device has taken the whole package (the bytes count where the last piece asked
  // for began to be served from, not the package's length).
  const bool imageWhole = progress.totalBytes > 0 && progress.bytes == progress.totalBytes;
  if (imageWhole && progress.stage == UpdateStage::kMicrocontroller) mcuProgrammed_ = true;
  if (progress.stage == UpdateStage::kSocPackage && progress.high > 0 &&
      progress.position >= progress.high) {
    socServed_ = true;
  }
  next_.Progress(progress);
}

void UnitRecorder::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  record_.message = OneLine(text);
  next_.Message(caption, text, icon);
}

void UnitRecorder::Note(const std::string& text) {
  record_.message = text;
  next_.Note(text);
}

void UnitRecorder::Cause(const std::string& cause) {
  record_.cause = cause;
  next_.Cause(cause);
}

void UnitRecorder::Outcome(ExitStatus status) {
  next_.Outcome(status);
  record_.ended = std::chrono::system_clock::now();
  record_.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - steadyStart_)
                           .count();
  record_.result = status;
  const bool updated = status == kExitUpdated;
  record_.mVersionAfter =
      updated && mcuProgrammed_ ? std::optional<std::uint32_t>(CarriedMcuImage().mVersion) : mLast_;
  record_.sVersionAfter =
      updated && socServed_ ? std::optional<std::uint32_t>(CarriedOtaPackage().version) : sLast_;
  record_.serial = serial_ ? serial_() : std::nullopt;
  sink_(record_);
}

}  // namespace torva::cli
