/*
 * Rereads the clock in an empty loop until enough time has elapsed.
 */
#include "update/WaitMilliseconds.h"

namespace torva {

void WaitMilliseconds(Clock& clock, float ms) {
  const double start = clock.HighResMs();
  while (clock.HighResMs() - start < static_cast<double>(ms)) {
  }
}

}  // namespace torva
