#include "log/LogWriteLock.h"

namespace torva {
namespace {

std::timed_mutex g_logWriteMutex;

}  // namespace

std::unique_lock<std::timed_mutex> LockLogWrites() {
  return std::unique_lock(g_logWriteMutex);
}

bool SealLogWrites(std::chrono::milliseconds limit) {
  return g_logWriteMutex.try_lock_for(limit);
}

}  // namespace torva
