#include "cli/tray/TrayJson.h"

#include <nlohmann/json.hpp>

#include "cli/run/JsonNames.h"

namespace torva::cli {

TrayJson::TrayJson(std::ostream& out, SteadyNow now)
    : out_(out), now_(std::move(now)), start_(now_()), run_(out, now_, start_, std::nullopt) {}

TrayJson::~TrayJson() = default;

void TrayJson::Started() {
  run_.Started(RunStart{});
}

void TrayJson::Begin(const std::vector<std::string>& places) {
  for (const std::string& place : places) Arrived(place);
}

std::size_t TrayJson::Arrived(const std::string& place) {
  lanes_.push_back(std::make_unique<JsonReporter>(out_, now_, start_, place));
  return lanes_.size() - 1;
}

RunReporter& TrayJson::Lane(std::size_t index) {
  return *lanes_.at(index);
}

void TrayJson::Taken(std::size_t index, const std::optional<std::string>& serial) {
  lanes_.at(index)->Arrival(serial);
}

void TrayJson::Note(const std::string& text) {
  run_.Note(text);
}

void TrayJson::Counts(const UnitCounts& counts) {
  run_.NoteWith(counts.text, {{kUpdatedKey, counts.updated},
                              {kUpToDateKey, counts.upToDate},
                              {kFailedKey, counts.failed}});
}

void TrayJson::Stopping(int stops, const std::string& text) {
  run_.NoteWith(text, {{kStopsKey, stops}});
}

void TrayJson::Freed(const std::string& place, const std::string& text) {
  run_.NoteWith(text, {{kFreedKey, place}});
}

void TrayJson::Finish(const std::vector<DeviceResult>& results, ExitStatus status) {
  for (const DeviceResult& result : results) {
    // Made from the result's own place, not taken from lanes_ by index: results may outnumber the
    // lanes, as devices without a place have none.
    JsonReporter(out_, now_, start_, result.place).Summary(result.status, result.reason);
  }
  run_.Outcome(status);
}

}  // namespace torva::cli
