#pragma once

#include <string_view>

namespace torva::cli {

// torva-update's exit statuses, for scripts and production lines.
enum ExitStatus : int {
  kExitUpdated = 0,
  kExitFailed = 1,
  kExitUpToDate = 2,
  kExitNoDevice = 3,
};

// The status a run ends with when its final message box shows `text`: every box is the end
// of a run, and only the success and up-to-date boxes are not failures.
ExitStatus ExitStatusForMessage(std::string_view text);

// The status's one-word name in the JSON output: "updated", "failed", "up-to-date",
// "no-device".
const char* ExitStatusName(ExitStatus status);

}  // namespace torva::cli
