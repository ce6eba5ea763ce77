#include "cli/tray/TrayJson.h"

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

void TrayJson::Note(const std::string& text) {
  run_.Note(text);
}

void TrayJson::Finish(const std::vector<DeviceResult>& results, ExitStatus status) {
  for (const DeviceResult& result : results) {
    JsonReporter(out_, now_, start_, result.place).Summary(result.status, result.reason);
  }
  run_.Outcome(status);
}

}  // namespace torva::cli
