/*
 * Maps the text of the closing message box to an exit status by exact comparison, so any
 * unrecognised text counts as a failure, and maps statuses to their names.
 */
#include "cli/ExitStatus.h"

#include "core/MessageTexts.h"

namespace torva::cli {
namespace {

constexpr char kUpdatedName[] = "updated";
constexpr char kFailedName[] = "failed";
constexpr char kUpToDateName[] = "up-to-date";
constexpr char kNoDeviceName[] = "no-device";

}  // namespace

ExitStatus ExitStatusForMessage(std::string_view text) {
  if (text == kUpdateOkText) return kExitUpdated;
  if (text == kUpToDateText) return kExitUpToDate;
  return kExitFailed;
}

const char* ExitStatusName(ExitStatus status) {
  switch (status) {
    case kExitUpdated:
      return kUpdatedName;
    case kExitUpToDate:
      return kUpToDateName;
    case kExitNoDevice:
      return kNoDeviceName;
    // Shares the final return with values outside the enumeration.
    case kExitFailed:
      break;
  }
  return kFailedName;
}

}  // namespace torva::cli
