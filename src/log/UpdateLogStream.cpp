#include "log/UpdateLogStream.h"

#include <chrono>

#include "log/LogWriteLock.h"
#include "log/UpdateLog.h"

namespace torva {
namespace {

// A record takes microseconds to write; only a hung file system holds the lock longer, and
// the program must still end then.
constexpr std::chrono::milliseconds kExitWriteWait{1000};

}  // namespace

void UpdateLogStream::Open(const std::string& path) {
  const auto lock = LockLogWrites();
  m_file.open(path, std::ios::in | std::ios::app);
}

bool UpdateLogStream::IsOpen() {
  const auto lock = LockLogWrites();
  return m_file.is_open();
}

void UpdateLogStream::Close() {
  const auto lock = LockLogWrites();
  if (m_file.is_open()) m_file.close();
}

void UpdateLogStream::Write(std::string_view record) {
  const auto lock = LockLogWrites();
  if (m_file.is_open()) m_file.write(record.data(), static_cast<std::streamsize>(record.size()));
}

void FlushLogForExit() {
  if (!SealLogWrites(kExitWriteWait)) return;
  if (g_logStream.m_file.is_open()) g_logStream.m_file.flush();
}

}  // namespace torva
