#pragma once

#include "base/Clock.h"

namespace torva {

// Busy-waits on the high-resolution clock until at least `ms` milliseconds have passed;
// never sleeps or yields.
void WaitMilliseconds(Clock& clock, float ms);

}  // namespace torva
