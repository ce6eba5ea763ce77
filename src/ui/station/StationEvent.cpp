#include "ui/station/StationEvent.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/run/JsonNames.h"

namespace torva::ui::station {
namespace {

using Json = nlohmann::json;
using Kind = StationEvent::Kind;
// Fills the event's members from the object; false when one it needs is missing or wrong.
using Reader = std::function<bool(const Json&, StationEvent&)>;

bool ReadText(const Json& object, const char* key, std::string& into) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  into = found->get<std::string>();
  return true;
}

bool ReadNumber(const Json& object, const char* key, long long& into) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  into = found->get<long long>();
  return true;
}

// A string or null; anything else, or nothing, fails.
bool ReadOptionalText(const Json& object, const char* key, std::optional<std::string>& into) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (found->is_null()) return true;
  if (!found->is_string()) return false;
  into = found->get<std::string>();
  return true;
}

bool ReadArrival(const Json& object, StationEvent& event) {
  event.kind = Kind::kArrival;
  return event.place && ReadOptionalText(object, cli::kSerialKey, event.serial);
}

bool ReadStage(const Json& object, StationEvent& event) {
  event.kind = Kind::kStage;
  long long number = 0;
  if (!ReadNumber(object, cli::kStageNumberKey, number) || number < 1 || number > 2) return false;
  event.stage = static_cast<int>(number);
  return true;
}

bool ReadProgress(const Json& object, StationEvent& event) {
  event.kind = Kind::kProgress;
  return ReadNumber(object, cli::kPositionKey, event.position) &&
         ReadNumber(object, cli::kRangeKey, event.range) && event.range > 0 &&
         event.position >= 0 && event.position <= event.range;
}

// A note is the running count when it has the count's numbers, a freed port when it names
// one, a stop request taken when it counts them, and otherwise text to show.
bool ReadNote(const Json& object, StationEvent& event) {
  if (!ReadText(object, cli::kTextKey, event.text)) return false;
  if (object.contains(cli::kUpdatedKey)) {
    event.kind = Kind::kCounts;
    return ReadNumber(object, cli::kUpdatedKey, event.updated) &&
           ReadNumber(object, cli::kUpToDateKey, event.upToDate) &&
           ReadNumber(object, cli::kFailedKey, event.failed);
  }
  if (object.contains(cli::kFreedKey)) {
    event.kind = Kind::kFreed;
    std::string place;
    if (!ReadText(object, cli::kFreedKey, place)) return false;
    event.place = place;
    return true;
  }
  if (object.contains(cli::kStopsKey)) {
    event.kind = Kind::kStopTaken;
    return ReadNumber(object, cli::kStopsKey, event.stops) && event.stops > 0;
  }
  event.kind = Kind::kText;
  return true;
}

bool ReadMessage(const Json& object, StationEvent& event) {
  event.kind = Kind::kText;
  return ReadText(object, cli::kTextKey, event.text);
}

bool ReadOutcome(const Json& object, StationEvent& event) {
  event.kind = Kind::kOutcome;
  if (object.contains(cli::kCauseKey) && !ReadText(object, cli::kCauseKey, event.cause)) {
    return false;
  }
  return ReadNumber(object, cli::kStatusKey, event.status);
}

const std::map<std::string, Reader, std::less<>>& Readers() {
  static const std::map<std::string, Reader, std::less<>> readers = {
      {cli::kArrivalKind, ReadArrival},   {cli::kStageKind, ReadStage},
      {cli::kProgressKind, ReadProgress}, {cli::kNoteKind, ReadNote},
      {cli::kMessageKind, ReadMessage},   {cli::kOutcomeKind, ReadOutcome},
  };
  return readers;
}

}  // namespace

std::optional<StationEvent> ParseStationLine(std::string_view line) {
  const Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  StationEvent event;
  std::string kind;
  if (!ReadText(object, cli::kEventKey, kind)) return std::nullopt;
  // Every event of a station carries "place"; the kinds without one are the station's own.
  if (object.contains(cli::kPlaceKey) && !ReadOptionalText(object, cli::kPlaceKey, event.place)) {
    return std::nullopt;
  }
  const auto reader = Readers().find(kind);
  if (reader == Readers().end()) return event;
  if (!reader->second(object, event)) return std::nullopt;
  return event;
}

}  // namespace torva::ui::station
