#include "cli/ExitStatus.h"

#include "core/MessageTexts.h"

namespace torva::cli {

ExitStatus ExitStatusForMessage(std::string_view text) {
  if (text == kUpdateOkText) return kExitUpdated;
  if (text == kUpToDateText) return kExitUpToDate;
  return kExitFailed;
}

}  // namespace torva::cli
