/*
 * Turns a UnitRecord into text for the results files. RecordObject builds one ordered JSON object,
 * and the JSON line, the CSV heading and the CSV line are all derived from it, so the two forms
 * cannot differ in their members or order. No state is kept between calls.
 */
#include "cli/station/UnitRecord.h"

#include <nlohmann/json.hpp>

#include "cli/run/ProgramVersion.h"
#include "cli/tray/UtcTime.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kStationKey[] = "station";
constexpr char kPlaceKey[] = "place";
constexpr char kSerialKey[] = "serial";
constexpr char kStartedKey[] = "started";
constexpr char kEndedKey[] = "ended";
constexpr char kDurationKey[] = "duration_ms";
constexpr char kResultKey[] = "result";
constexpr char kMessageKey[] = "message";
constexpr char kCauseKey[] = "cause";
constexpr char kMBeforeKey[] = "m_version_before";
constexpr char kSBeforeKey[] = "s_version_before";
constexpr char kMAfterKey[] = "m_version_after";
constexpr char kSAfterKey[] = "s_version_after";
constexpr char kProgramVersionKey[] = "program_version";
constexpr char kCarriedMKey[] = "carried_m_version";
constexpr char kCarriedSKey[] = "carried_s_version";

Json Text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json Version(const std::optional<std::uint32_t>& version, std::string (*word)(std::uint32_t)) {
  return version ? Json(word(*version)) : Json(nullptr);
}

// The order of this list is both the member order and the CSV column order. A CSV file gets its
// heading only when new or empty, so a member moved, added or removed here leaves later lines out
// of step with the heading of a file already begun.
Json RecordObject(const UnitRecord& record) {
  return {{kStationKey, record.station},
          {kPlaceKey, Text(record.place)},
          {kSerialKey, Text(record.serial)},
          {kStartedKey, UtcTimestamp(record.started)},
          {kEndedKey, UtcTimestamp(record.ended)},
          {kDurationKey, record.durationMs},
          {kResultKey, ExitStatusName(record.result)},
          {kMessageKey, Text(record.message)},
          {kCauseKey, Text(record.cause)},
          {kMBeforeKey, Version(record.mVersionBefore, MVersionWord)},
          {kSBeforeKey, Version(record.sVersionBefore, SVersionWord)},
          {kMAfterKey, Version(record.mVersionAfter, MVersionWord)},
          {kSAfterKey, Version(record.sVersionAfter, SVersionWord)},
          {kProgramVersionKey, kProgramVersion},
          {kCarriedMKey, MVersionWord(CarriedMcuImage().mVersion)},
          {kCarriedSKey, SVersionWord(CarriedOtaPackage().version)}};
}

// The indent of -1 keeps the value on one line, with line breaks in strings escaped. Bytes that
// are not valid UTF-8 are replaced; the default handler would throw and lose the record.
std::string Dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A CSV field: empty for null, otherwise quoted with its quotes doubled, so that commas,
// quotes and line breaks in a message stay inside it.
std::string CsvField(const Json& value) {
  // Null leaves nothing between the commas, while an empty string becomes a pair of quotes, so
  // unknown and empty stay apart.
  if (value.is_null()) return {};
  // A string is taken as it is, since dumping it would add JSON quotes and escapes; a number such
  // as 1500 is dumped first and then quoted.
  std::string text = value.is_string() ? value.get<std::string>() : Dumped(value);
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string RecordJsonLine(const UnitRecord& record) {
  return Dumped(RecordObject(record)) + "\n";
}

std::string RecordCsvHeading() {
  // Only the keys are used, so a default record serves.
  const Json object = RecordObject(UnitRecord{});
  std::string line;
  for (const auto& member : object.items()) line += (line.empty() ? "" : ",") + member.key();
  return line + "\n";
}

std::string RecordCsvLine(const UnitRecord& record) {
  const Json object = RecordObject(record);
  std::string line;
  // The heading can test for an empty line because its keys are never empty; here a null first
  // member would add no text and its comma would be lost.
  bool first = true;
  for (const auto& member : object.items()) {
    line += (first ? "" : ",") + CsvField(member.value());
    first = false;
  }
  return line + "\n";
}

}  // namespace torva::cli
