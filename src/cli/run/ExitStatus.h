#pragma once

#include <string_view>

#include "face/UpdateEvents.h"

namespace torva::cli {

// torva-update's exit statuses, for scripts and production lines.
enum ExitStatus : int {
  kExitUpdated = 0,
  kExitFailed = 1,
  kExitUpToDate = 2,
  kExitNoDevice = 3,
  // Ended by a stop request, with the status a shell gives a program ended by the signal:
  // 128 + SIGINT for Ctrl+C, 128 + SIGTERM for a polite termination.
  kExitInterrupted = 130,
  kExitTerminated = 143,
};

// The status of a run the engine ended with `outcome`.
ExitStatus ExitStatusFor(RunOutcome outcome);

// The status's one-word name in the JSON output: "updated", "failed", "up-to-date",
// "no-device", "interrupted".
const char* ExitStatusName(ExitStatus status);

// Whether `status` is one of the statuses torva-update exits with.
bool IsExitStatus(long long status);

}  // namespace torva::cli
