/*
 * Turns each run event into a JsonObject of its own members and hands it to Emit, which puts the
 * shared members in front and writes the line. Words for fields, stages, icons and modes come from
 * the JsonNames functions, so that a reader can map them back. Times are counted from start_,
 * which is either taken at construction or passed in by the creator.
 */
#include "cli/JsonReporter.h"

#include "cli/JsonNames.h"
#include "cli/ProgramVersion.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

// Microcontroller is 1 and the SoC package 2; any other stage gives 0.
int StageNumber(Stage stage) {
  return stage == Stage::kSocPackage ? 2 : stage == Stage::kMicrocontroller ? 1 : 0;
}

// Shared by the start and version events, so both describe the program and its carried images
// alike.
JsonObject ProgramMembers() {
  JsonObject members;
  members.Text(kProgramKey, kProgramName)
      .Text(kVersionKey, kProgramVersion)
      .Text(kMVersionKey, MVersionWord(CarriedMcuImage().mVersion))
      .Text(kSVersionKey, SVersionWord(CarriedOtaPackage().version));
  return members;
}

}  // namespace

// start_ calls now_, which works because now_ is declared, and so initialised, before it.
JsonReporter::JsonReporter(std::ostream& out, SteadyNow now)
    : out_(out), now_(std::move(now)), start_(now_()), placed_(false) {}

JsonReporter::JsonReporter(std::ostream& out, SteadyNow now, TimePoint start,
                           std::optional<std::string> place)
    : out_(out), now_(std::move(now)), start_(start), placed_(true), place_(std::move(place)) {}

void JsonReporter::Started(const RunStart& start) {
  JsonObject members = ProgramMembers();
  if (start.logPath) {
    members.Text(kLogKey, *start.logPath);
  } else {
    members.Null(kLogKey);
  }
  Emit(kStartKind, members);
}

void JsonReporter::Version() {
  Emit(kVersionKind, ProgramMembers());
}

void JsonReporter::FieldChanged(Field field, const std::string& text) {
  Emit(kFieldKind, JsonObject().Text(kFieldKey, FieldName(field)).Text(kTextKey, text));
}

void JsonReporter::DeviceFound(const DeviceReport& device) {
  JsonObject members;
  members.Text(kModeKey, ModeName(device.otaMode)).Bool(kIdentifiedKey, device.identified);
  // A version that was not read is left out altogether, not written as null, so readers must allow
  // for the missing key.
  if (device.mVersion) members.Text(kMVersionKey, MVersionWord(*device.mVersion));
  if (device.sVersion) members.Text(kSVersionKey, SVersionWord(*device.sVersion));
  Emit(kDeviceKind, members);
}

void JsonReporter::StageStarted(Stage stage) {
  Emit(kStageKind,
       JsonObject().Text(kStageKey, StageName(stage)).Number(kStageNumberKey, StageNumber(stage)));
}

void JsonReporter::Progress(const ProgressReport& progress) {
  Emit(kProgressKind, JsonObject()
                          .Text(kStageKey, StageName(progress.stage))
                          .Number(kPositionKey, progress.position)
                          .Number(kRangeKey, progress.high)
                          .Number(kBytesKey, static_cast<std::int64_t>(progress.bytes))
                          .Number(kTotalBytesKey, static_cast<std::int64_t>(progress.totalBytes)));
}

void JsonReporter::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  Emit(kMessageKind,
       JsonObject().Text(kCaptionKey, caption).Text(kTextKey, text).Text(kIconKey, IconName(icon)));
}

void JsonReporter::Note(const std::string& text) {
  Emit(kNoteKind, JsonObject().Text(kTextKey, text));
}

void JsonReporter::Outcome(ExitStatus status) {
  Emit(kOutcomeKind,
       JsonObject().Number(kStatusKey, status).Text(kResultKey, ExitStatusName(status)));
}

void JsonReporter::Present(bool otaMode, std::uint16_t productId) {
  Emit(kPresentKind,
       JsonObject().Text(kModeKey, ModeName(otaMode)).Text(kProductIdKey, UsbIdWord(productId)));
}

void JsonReporter::Summary(ExitStatus status, const std::string& text) {
  Emit(kSummaryKind, JsonObject()
                         .Number(kStatusKey, status)
                         .Text(kResultKey, ExitStatusName(status))
                         .Text(kTextKey, text));
}

void JsonReporter::Emit(std::string_view kind, const JsonObject& members) {
  // The cast drops fractions: 1999.9 ms is reported as 1999.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
  JsonObject line;
  line.Text(kEventKey, kind).Number(kTimeKey, elapsed.count());
  // There are three cases: a reporter built without a place writes no place key, one given a place
  // writes its text, and one built for a place that is not known writes null.
  if (placed_ && place_) line.Text(kPlaceKey, *place_);
  if (placed_ && !place_) line.Null(kPlaceKey);
  line.Append(members);
  // The flush hands each line on at once, even when the stream is a buffered pipe.
  out_ << line.Line() << '\n' << std::flush;
}

}  // namespace torva::cli
