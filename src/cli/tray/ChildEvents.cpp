/*
 * Reads one line of JSON and replays it as calls on a RunReporter. DecodeChildEvent parses the
 * line, finds the decoder for its kind in a fixed table and hands it the object; the decoder
 * checks the members it needs before it calls the reporter. A false return therefore means that
 * the reporter heard nothing of the line. Nothing is kept from one line to the next, so the order
 * of events is not checked here.
 */
#include "cli/tray/ChildEvents.h"

#include <charconv>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/run/JsonNames.h"

namespace torva::cli {
namespace {

using Json = nlohmann::json;
using Decoder = std::function<bool(const Json&, RunReporter&)>;

// The pointer leads into `event` and is good only as long as that object; null means the key is
// absent.
const Json* Member(const Json& event, const char* key) {
  const auto found = event.find(key);
  return found == event.end() ? nullptr : &*found;
}

std::optional<std::string> Text(const Json& event, const char* key) {
  const Json* member = Member(event, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::int64_t> Number(const Json& event, const char* key) {
  const Json* member = Member(event, key);
  // A number written with a fraction, even 1.0, counts as missing, as does a number inside a
  // string.
  if (member == nullptr || !member->is_number_integer()) return std::nullopt;
  return member->get<std::int64_t>();
}

// A version word as the JSON writes it ("0x0114"); absent is nullopt, anything else fails.
bool Version(const Json& event, const char* key, std::optional<std::uint32_t>& version) {
  if (Member(event, key) == nullptr) return true;
  const auto word = Text(event, key);
  // At least one digit must follow the prefix, so "0x" alone fails. A JSON null fails too, because
  // the key is present but is not a string.
  if (!word || word->size() < 3 || word->rfind("0x", 0) != 0) return false;
  const char* end = word->data() + word->size();
  std::uint32_t value = 0;
  // from_chars does not accept a "0x" prefix, so reading starts after it: "0x0114" gives 276. A
  // value beyond 32 bits sets the error, and trailing characters leave `stop` short of `end`; in
  // both cases `version` stays untouched.
  const auto [stop, error] = std::from_chars(word->data() + 2, end, value, 16);
  if (error != std::errc() || stop != end) return false;
  version = value;
  return true;
}

bool DecodeField(const Json& event, RunReporter& reporter) {
  const auto name = Text(event, kFieldKey);
  const auto text = Text(event, kTextKey);
  const auto field = name ? FieldNamed(*name) : std::nullopt;
  if (!field || !text) return false;
  reporter.FieldChanged(*field, *text);
  return true;
}

bool DecodeDevice(const Json& event, RunReporter& reporter) {
  const auto mode = Text(event, kModeKey);
  const Json* identified = Member(event, kIdentifiedKey);
  const auto otaMode = mode ? OtaModeNamed(*mode) : std::nullopt;
  if (!otaMode || identified == nullptr || !identified->is_boolean()) return false;
  DeviceReport device{*otaMode, identified->get<bool>(), std::nullopt, std::nullopt, {}};
  // Both versions go into the local report first, so a malformed one drops the whole event before
  // the reporter is called. An absent one stays empty and is no failure.
  if (!Version(event, kMVersionKey, device.mVersion) ||
      !Version(event, kSVersionKey, device.sVersion)) {
    return false;
  }
  reporter.DeviceFound(device);
  return true;
}

bool DecodeStage(const Json& event, RunReporter& reporter) {
  const auto name = Text(event, kStageKey);
  const auto stage = name ? StageNamed(*name) : std::nullopt;
  if (!stage) return false;
  reporter.StageStarted(*stage);
  return true;
}

bool DecodeProgress(const Json& event, RunReporter& reporter) {
  const auto name = Text(event, kStageKey);
  const auto stage = name ? StageNamed(*name) : std::nullopt;
  const auto position = Number(event, kPositionKey);
  const auto range = Number(event, kRangeKey);
  const auto bytes = Number(event, kBytesKey);
  const auto total = Number(event, kTotalBytesKey);
  // The byte counts are checked for negatives before the casts below, where -1 would turn into a
  // huge unsigned value.
  if (!stage || !position || !range || !bytes || !total || *bytes < 0 || *total < 0) return false;
  ProgressReport progress{*stage, static_cast<int>(*position), static_cast<int>(*range)};
  progress.bytes = static_cast<std::uint64_t>(*bytes);
  progress.totalBytes = static_cast<std::uint64_t>(*total);
  // The fraction is worked out here from the byte counts: 512 of 2048 gives 0.25. A total of zero
  // gives 0.0 instead of a division by zero.
  progress.stageFraction =
      *total > 0 ? static_cast<double>(*bytes) / static_cast<double>(*total) : 0.0;
  reporter.Progress(progress);
  return true;
}

bool DecodeMessage(const Json& event, RunReporter& reporter) {
  const auto caption = Text(event, kCaptionKey);
  const auto text = Text(event, kTextKey);
  const auto iconName = Text(event, kIconKey);
  const auto icon = iconName ? IconNamed(*iconName) : std::nullopt;
  if (!caption || !text || !icon) return false;
  reporter.Message(*caption, *text, *icon);
  return true;
}

bool DecodeNote(const Json& event, RunReporter& reporter) {
  const auto text = Text(event, kTextKey);
  if (!text) return false;
  reporter.Note(*text);
  return true;
}

bool DecodeOutcome(const Json& event, RunReporter& reporter) {
  const auto status = Number(event, kStatusKey);
  // The number is checked before the cast, so that no value outside the known statuses reaches the
  // reporter as an ExitStatus.
  if (!status || !IsExitStatus(*status)) return false;
  // The cause must go before the outcome: a UnitRecorder hands over its record in Outcome, and a
  // cause told later would be missing from it. A cause that is absent or not a string is passed
  // over, and the outcome still counts.
  if (const auto cause = Text(event, kCauseKey)) reporter.Cause(*cause);
  reporter.Outcome(static_cast<ExitStatus>(*status));
  return true;
}

const std::map<std::string, Decoder, std::less<>>& Decoders() {
  // The start event is accepted without a call to the reporter, so Started is never passed on from
  // here. A new kind of event needs an entry in this table, or its lines are refused.
  static const std::map<std::string, Decoder, std::less<>> decoders = {
      {kStartKind, [](const Json&, RunReporter&) { return true; }},
      {kFieldKind, DecodeField},
      {kDeviceKind, DecodeDevice},
      {kStageKind, DecodeStage},
      {kProgressKind, DecodeProgress},
      {kMessageKind, DecodeMessage},
      {kNoteKind, DecodeNote},
      {kOutcomeKind, DecodeOutcome},
  };
  return decoders;
}

}  // namespace

bool DecodeChildEvent(std::string_view line, RunReporter& reporter) {
  // With exceptions turned off, malformed text gives a discarded value, which the next line
  // refuses along with valid JSON that is not an object.
  const Json event = Json::parse(line, nullptr, false);
  if (event.is_discarded() || !event.is_object()) return false;
  const auto kind = Text(event, kEventKey);
  if (!kind) return false;
  const auto decoder = Decoders().find(*kind);
  return decoder != Decoders().end() && decoder->second(event, reporter);
}

}  // namespace torva::cli
