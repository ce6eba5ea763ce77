#include <gtest/gtest.h>

#include "cli/ExitStatus.h"
#include "core/MessageTexts.h"

namespace torva::cli {
namespace {

TEST(ExitStatus, OnlySuccessAndUpToDateAreNotFailures) {
  const std::pair<std::string, ExitStatus> cases[] = {
      {kUpdateOkText, kExitUpdated},
      {kUpToDateText, kExitUpToDate},
      {kUpdateFailedText, kExitFailed},
      {"any other box", kExitFailed},
      // A text that merely starts like the success text is no success.
      {std::string(kUpdateOkText) + " ", kExitFailed},
      {"", kExitFailed},
  };
  for (const auto& [text, status] : cases) EXPECT_EQ(ExitStatusForMessage(text), status) << text;
}

}  // namespace
}  // namespace torva::cli
