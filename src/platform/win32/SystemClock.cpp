/*
 * Makes the one Windows clock on first use, over the real system calls.
 */
#include "platform/win32/WindowsClock.h"

namespace torva {

Clock& SystemClock() {
  static win32::WindowsClock clock(win32::SystemTimerApi());
  return clock;
}

}  // namespace torva
