#include "log/LogWriteLock.h"

#include <thread>

namespace torva {
namespace {

std::mutex g_logWriteMutex;

// How often a sealing thread tries the lock while a record is being written.
constexpr std::chrono::milliseconds kSealRetry{1};

}  // namespace

std::unique_lock<std::mutex> LockLogWrites() {
  return std::unique_lock(g_logWriteMutex);
}

// Tries rather than waits with a time limit: the thread checker follows try_lock, and a
// record takes microseconds, so the first tries nearly always succeed.
bool SealLogWrites(std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!g_logWriteMutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(kSealRetry);
  }
  return true;
}

}  // namespace torva
