#include "cli/JsonReporter.h"

#include "cli/JsonNames.h"
#include "cli/ProgramVersion.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

constexpr char kStartKind[] = "start";
constexpr char kVersionKind[] = "version";
constexpr char kFieldKind[] = "field";
constexpr char kDeviceKind[] = "device";
constexpr char kStageKind[] = "stage";
constexpr char kProgressKind[] = "progress";
constexpr char kMessageKind[] = "message";
constexpr char kNoteKind[] = "note";
constexpr char kOutcomeKind[] = "outcome";
constexpr char kPresentKind[] = "present";
constexpr char kSummaryKind[] = "summary";
constexpr char kPlaceKey[] = "place";

int StageNumber(Stage stage) {
  return stage == Stage::kSocPackage ? 2 : stage == Stage::kMicrocontroller ? 1 : 0;
}

JsonObject ProgramMembers() {
  JsonObject members;
  members.Text("program", kProgramName)
      .Text("version", kProgramVersion)
      .Text("m_version", MVersionWord(CarriedMcuImage().mVersion))
      .Text("s_version", SVersionWord(CarriedOtaPackage().version));
  return members;
}

}  // namespace

JsonReporter::JsonReporter(std::ostream& out, SteadyNow now)
    : out_(out), now_(std::move(now)), start_(now_()), placed_(false) {}

JsonReporter::JsonReporter(std::ostream& out, SteadyNow now, TimePoint start,
                           std::optional<std::string> place)
    : out_(out), now_(std::move(now)), start_(start), placed_(true), place_(std::move(place)) {}

void JsonReporter::Started(const RunStart& start) {
  JsonObject members = ProgramMembers();
  if (start.logPath) {
    members.Text("log", *start.logPath);
  } else {
    members.Null("log");
  }
  Emit(kStartKind, members);
}

void JsonReporter::Version() {
  Emit(kVersionKind, ProgramMembers());
}

void JsonReporter::FieldChanged(Field field, const std::string& text) {
  Emit(kFieldKind, JsonObject().Text("field", FieldName(field)).Text("text", text));
}

void JsonReporter::DeviceFound(const DeviceReport& device) {
  JsonObject members;
  members.Text("mode", ModeName(device.otaMode)).Bool("identified", device.identified);
  if (device.mVersion) members.Text("m_version", MVersionWord(*device.mVersion));
  if (device.sVersion) members.Text("s_version", SVersionWord(*device.sVersion));
  Emit(kDeviceKind, members);
}

void JsonReporter::StageStarted(Stage stage) {
  Emit(kStageKind,
       JsonObject().Text("stage", StageName(stage)).Number("number", StageNumber(stage)));
}

void JsonReporter::Progress(const ProgressReport& progress) {
  Emit(kProgressKind, JsonObject()
                          .Text("stage", StageName(progress.stage))
                          .Number("position", progress.position)
                          .Number("range", progress.high)
                          .Number("bytes", static_cast<std::int64_t>(progress.bytes))
                          .Number("total_bytes", static_cast<std::int64_t>(progress.totalBytes)));
}

void JsonReporter::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  Emit(kMessageKind,
       JsonObject().Text("caption", caption).Text("text", text).Text("icon", IconName(icon)));
}

void JsonReporter::Note(const std::string& text) {
  Emit(kNoteKind, JsonObject().Text("text", text));
}

void JsonReporter::Outcome(ExitStatus status) {
  Emit(kOutcomeKind, JsonObject().Number("status", status).Text("result", ExitStatusName(status)));
}

void JsonReporter::Present(bool otaMode, std::uint16_t productId) {
  Emit(kPresentKind,
       JsonObject().Text("mode", ModeName(otaMode)).Text("product_id", UsbIdWord(productId)));
}

void JsonReporter::Summary(ExitStatus status, const std::string& text) {
  Emit(kSummaryKind, JsonObject()
                         .Number("status", status)
                         .Text("result", ExitStatusName(status))
                         .Text("text", text));
}

void JsonReporter::Emit(std::string_view kind, const JsonObject& members) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
  JsonObject line;
  line.Text("event", kind).Number("time_ms", elapsed.count());
  if (placed_ && place_) line.Text(kPlaceKey, *place_);
  if (placed_ && !place_) line.Null(kPlaceKey);
  line.Append(members);
  out_ << line.Line() << '\n' << std::flush;
}

}  // namespace torva::cli
