#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/run/ExitStatus.h"

namespace torva::cli {

// What the results file keeps of one unit's run: which unit, where and when, how it ended
// and why, and its versions before and after beside the versions this program carries.
struct UnitRecord {
  std::string station;
  std::optional<std::string> place;
  std::optional<std::string> serial;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::int64_t durationMs = 0;
  ExitStatus result = kExitFailed;
  std::optional<std::string> message;
  std::optional<std::string> cause;
  std::optional<std::uint32_t> mVersionBefore;
  std::optional<std::uint32_t> sVersionBefore;
  std::optional<std::uint32_t> mVersionAfter;
  std::optional<std::uint32_t> sVersionAfter;
};

// The record as one JSON object on one line, with its line end; members in a fixed order,
// null where nothing is known.
std::string RecordJsonLine(const UnitRecord& record);
// The heading line of the CSV form, and the record as one CSV line (RFC 4180 quoting), each
// with its line end; the columns are the JSON members, in their order.
std::string RecordCsvHeading();
std::string RecordCsvLine(const UnitRecord& record);

}  // namespace torva::cli
