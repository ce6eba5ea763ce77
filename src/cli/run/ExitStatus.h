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
};

// The status of a run the engine ended with `outcome`.
ExitStatus ExitStatusFor(RunOutcome outcome);

// The status's one-word name in the JSON output: "updated", "failed", "up-to-date",
// "no-device".
const char* ExitStatusName(ExitStatus status);

}  // namespace torva::cli
