#pragma once

#include <string>
#include <vector>

#include "cli/tray/TrayView.h"

namespace torva::cli {

// The summary at the end of --all, for a person: how many devices ended well, then a row for
// each device with its place, its result and why.
//
//   3 of 4 devices updated or up to date.
//   PLACE  RESULT      MESSAGE
//   1-1    updated     Update OK,please plug out your device!
//   1-2    failed      Checksum error!
std::string SummaryText(const std::vector<DeviceResult>& results);

// The carried versions, the same for every device, as the line both text views start with:
// "File version: M:V1.15  S:V1.23".
std::string CarriedVersionsLine();

// The word for a place that cannot be told, as the summary and --list write it.
extern const char* const kUnknownPlaceWord;

}  // namespace torva::cli
