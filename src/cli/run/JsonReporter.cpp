#include "cli/run/JsonReporter.h"

#include <nlohmann/json.hpp>

#include "cli/run/JsonNames.h"
#include "cli/run/ProgramVersion.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

using Members = nlohmann::ordered_json;

Members ProgramMembers() {
  return {{kProgramKey, kProgramName},
          {kVersionKey, kProgramVersion},
          {kMVersionKey, MVersionWord(CarriedMcuImage().mVersion)},
          {kSVersionKey, SVersionWord(CarriedOtaPackage().version)}};
}

}  // namespace

// now_ is declared before start_ and so is initialised first; start_ has to call now_, since the
// parameter has been moved from.
JsonReporter::JsonReporter(std::ostream& out, SteadyNow now)
    : out_(out), now_(std::move(now)), start_(now_()), placed_(false) {}

// placed_ is true even when the place is empty: Emit then writes a null place, while objects from
// the other constructor have no such key.
JsonReporter::JsonReporter(std::ostream& out, SteadyNow now, TimePoint start,
                           std::optional<std::string> place)
    : out_(out), now_(std::move(now)), start_(start), placed_(true), place_(std::move(place)) {}

void JsonReporter::Started(const RunStart& start) {
  Members members = ProgramMembers();
  // Both branches are made Members so that the conditional has one type; without a log the key
  // stays, with null.
  members[kLogKey] = start.logPath ? Members(*start.logPath) : Members(nullptr);
  Emit(kStartKind, members);
}

void JsonReporter::Version() {
  Emit(kVersionKind, ProgramMembers());
}

void JsonReporter::FieldChanged(Field field, const std::string& text) {
  Emit(kFieldKind, {{kFieldKey, FieldName(field)}, {kTextKey, text}});
}

void JsonReporter::DeviceFound(const DeviceReport& device) {
  Members members = {{kModeKey, ModeName(device.otaMode)}, {kIdentifiedKey, device.identified}};
  // A version that is not known leaves its key out, unlike the log path, which becomes null.
  if (device.mVersion) members[kMVersionKey] = MVersionWord(*device.mVersion);
  if (device.sVersion) members[kSVersionKey] = SVersionWord(*device.sVersion);
  Emit(kDeviceKind, members);
}

void JsonReporter::StageStarted(Stage stage) {
  Emit(kStageKind, {{kStageKey, StageName(stage)}, {kStageNumberKey, StageNumber(stage)}});
}

void JsonReporter::Progress(const ProgressReport& progress) {
  Emit(kProgressKind, {{kStageKey, StageName(progress.stage)},
                       {kPositionKey, progress.position},
                       {kRangeKey, progress.high},
                       {kBytesKey, progress.bytes},
                       {kTotalBytesKey, progress.totalBytes}});
}

void JsonReporter::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  Emit(kMessageKind, {{kCaptionKey, caption}, {kTextKey, text}, {kIconKey, IconName(icon)}});
}

void JsonReporter::Note(const std::string& text) {
  Emit(kNoteKind, {{kTextKey, text}});
}

void JsonReporter::NoteWith(const std::string& text, const nlohmann::ordered_json& more) {
  Members members = {{kTextKey, text}};
  members.update(more);
  Emit(kNoteKind, members);
}

void JsonReporter::Arrival(const std::optional<std::string>& serial) {
  Emit(kArrivalKind, {{kSerialKey, serial ? Members(*serial) : Members(nullptr)}});
}

void JsonReporter::Outcome(ExitStatus status) {
  // The status goes out as a number with its word beside it, such as 2 and "up-to-date".
  Members members = {{kStatusKey, status}, {kResultKey, ExitStatusName(status)}};
  if (!cause_.empty()) members[kCauseKey] = cause_;
  Emit(kOutcomeKind, members);
}

void JsonReporter::Present(bool otaMode, std::uint16_t productId,
                           const std::optional<std::string>& serial) {
  Emit(kPresentKind, {{kModeKey, ModeName(otaMode)},
                      {kProductIdKey, UsbIdWord(productId)},
                      {kSerialKey, serial ? Members(*serial) : Members(nullptr)}});
}

void JsonReporter::Summary(ExitStatus status, const std::string& text) {
  Emit(kSummaryKind,
       {{kStatusKey, status}, {kResultKey, ExitStatusName(status)}, {kTextKey, text}});
}

void JsonReporter::Emit(std::string_view kind, const nlohmann::ordered_json& members) {
  // Whole milliseconds, cut rather than rounded: 1.9 ms gives 1.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
  Members line = {{kEventKey, kind}, {kTimeKey, elapsed.count()}};
  if (placed_) line[kPlaceKey] = place_ ? Members(*place_) : Members(nullptr);
  // update appends new keys after those already there, so the common members stay in front; an
  // event member with one of their keys would overwrite its value.
  line.update(members);
  // Texts may hold any bytes (a path on Linux may): bytes that are not UTF-8 become U+FFFD so
  // that the line stays JSON; the rest goes out as it is, not escaped.
  out_ << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n'
       << std::flush;
}

}  // namespace torva::cli
