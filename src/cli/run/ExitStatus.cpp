/*
 * Maps a run's outcome to its exit status and a status to its output word. Both switches leave the
 * failed case to the return after them, so a value without a case also counts as failed.
 */
#include "cli/run/ExitStatus.h"

namespace torva::cli {
namespace {

constexpr char kUpdatedName[] = "updated";
constexpr char kFailedName[] = "failed";
constexpr char kUpToDateName[] = "up-to-date";
constexpr char kNoDeviceName[] = "no-device";
constexpr char kInterruptedName[] = "interrupted";

}  // namespace

ExitStatus ExitStatusFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kUpdated:
      return kExitUpdated;
    case RunOutcome::kUpToDate:
      return kExitUpToDate;
    case RunOutcome::kFailed:
      break;
  }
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
    case kExitInterrupted:
    case kExitTerminated:
      return kInterruptedName;
    case kExitFailed:
      break;
  }
  return kFailedName;
}

bool IsExitStatus(long long status) {
  // The range test relies on 0 to 3 staying contiguous; 130 and 143 are matched singly, so 4 or
  // 129 is refused.
  return (status >= kExitUpdated && status <= kExitNoDevice) || status == kExitInterrupted ||
         status == kExitTerminated;
}

}  // namespace torva::cli
