#include <gtest/gtest.h>

#include "cli/run/ExitStatus.h"

namespace torva::cli {
namespace {

// Which box stands for which outcome is held against every end of the stage tests
// (ExpectEachBoxToldItsOutcome); here the outcome becomes the status.
TEST(ExitStatus, OnlySuccessAndUpToDateAreNotFailures) {
  EXPECT_EQ(ExitStatusFor(RunOutcome::kUpdated), kExitUpdated);
  EXPECT_EQ(ExitStatusFor(RunOutcome::kUpToDate), kExitUpToDate);
  EXPECT_EQ(ExitStatusFor(RunOutcome::kFailed), kExitFailed);
}

}  // namespace
}  // namespace torva::cli
