/*
 * Flushes buffered output, then ends the process without running destructors or atexit handlers.
 */
#include "core/ExitLeavingThreads.h"

#include <cstdio>
#include <cstdlib>

#include "log/UpdateLog.h"

namespace torva {

void ExitLeavingThreads(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  FlushLogForExit();
  std::_Exit(status);
}

}  // namespace torva
