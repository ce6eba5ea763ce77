#pragma once

#include <gtest/gtest.h>

#include <string>

#include "device/FailureCause.h"

namespace torva::testing {

// The cause a HID call left, given that call's result, which must be a failure.
inline std::string CauseOfFailure(bool succeeded) {
  EXPECT_FALSE(succeeded);
  return TakeFailureCause();
}

}  // namespace torva::testing
