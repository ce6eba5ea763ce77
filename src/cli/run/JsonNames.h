#pragma once

#include <optional>
#include <string_view>

#include "cli/run/RunEvents.h"

namespace torva::cli {

// Each object's "event": what kind of event it is.
inline constexpr char kStartKind[] = "start";
inline constexpr char kVersionKind[] = "version";
inline constexpr char kFieldKind[] = "field";
inline constexpr char kDeviceKind[] = "device";
inline constexpr char kStageKind[] = "stage";
inline constexpr char kProgressKind[] = "progress";
inline constexpr char kMessageKind[] = "message";
inline constexpr char kNoteKind[] = "note";
inline constexpr char kOutcomeKind[] = "outcome";
inline constexpr char kPresentKind[] = "present";
inline constexpr char kSummaryKind[] = "summary";
inline constexpr char kArrivalKind[] = "arrival";

// The members' keys, as the writer puts them and the reader looks for them.
inline constexpr char kEventKey[] = "event";
inline constexpr char kTimeKey[] = "time_ms";
inline constexpr char kPlaceKey[] = "place";
inline constexpr char kProgramKey[] = "program";
inline constexpr char kVersionKey[] = "version";
inline constexpr char kMVersionKey[] = "m_version";
inline constexpr char kSVersionKey[] = "s_version";
inline constexpr char kLogKey[] = "log";
inline constexpr char kFieldKey[] = "field";
inline constexpr char kTextKey[] = "text";
inline constexpr char kModeKey[] = "mode";
inline constexpr char kIdentifiedKey[] = "identified";
inline constexpr char kStageKey[] = "stage";
inline constexpr char kStageNumberKey[] = "number";
inline constexpr char kPositionKey[] = "position";
inline constexpr char kRangeKey[] = "range";
inline constexpr char kBytesKey[] = "bytes";
inline constexpr char kTotalBytesKey[] = "total_bytes";
inline constexpr char kCaptionKey[] = "caption";
inline constexpr char kIconKey[] = "icon";
inline constexpr char kStatusKey[] = "status";
inline constexpr char kResultKey[] = "result";
inline constexpr char kProductIdKey[] = "product_id";
inline constexpr char kCauseKey[] = "cause";
inline constexpr char kSerialKey[] = "serial";
// A station's running count, the port a unit has freed, and the stop requests it has taken.
inline constexpr char kUpdatedKey[] = "updated";
inline constexpr char kUpToDateKey[] = "up_to_date";
inline constexpr char kFailedKey[] = "failed";
inline constexpr char kFreedKey[] = "freed";
inline constexpr char kStopsKey[] = "stops";

// The names the JSON output gives the run's enumerations, in both directions: one program
// writes them (JsonReporter) and another reads them back (torva-update --all reads those of
// its children).
std::string_view FieldName(Field field);
std::string_view StageName(Stage stage);
std::string_view IconName(MessageIcon icon);
std::string_view ModeName(bool otaMode);

std::optional<Field> FieldNamed(std::string_view name);
std::optional<Stage> StageNamed(std::string_view name);
std::optional<MessageIcon> IconNamed(std::string_view name);
std::optional<bool> OtaModeNamed(std::string_view name);

}  // namespace torva::cli
