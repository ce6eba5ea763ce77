#include "log/UpdateLogStream.h"

#include <chrono>

#include "log/LogWriteLock.h"
#include "log/UpdateLog.h"

namespace torva {
namespace {

// A record takes microseconds to write; only a hung file system holds the lock longer, and
// the program must still end then.
constexpr std::chrono::milliseconds kExitWriteWait{1000};
// Records are held back until about this much has gathered, as a file stream's buffer would.
constexpr std::size_t kBufferBytes = 8192;

}  // namespace

// At the program's end no thread writes any more; the lock, another file's static, may be
// gone already and is not taken.
UpdateLogStream::~UpdateLogStream() {
  if (m_file) FlushLocked();
}

void UpdateLogStream::Open(const std::string& path) {
  const auto lock = LockLogWrites();
  if (m_file) return;
  m_file.emplace(path, LogFile::Start::kAppend);
  if (!m_file->IsOpen()) m_file.reset();
}

bool UpdateLogStream::IsOpen() {
  const auto lock = LockLogWrites();
  return m_file.has_value();
}

void UpdateLogStream::Close() {
  const auto lock = LockLogWrites();
  if (!m_file) return;
  FlushLocked();
  m_file.reset();
}

void UpdateLogStream::Write(std::string_view record) {
  const auto lock = LockLogWrites();
  if (!m_file) return;
  m_buffered.append(record);
  if (m_buffered.size() >= kBufferBytes) FlushLocked();
}

// A failed write costs the records buffered and nothing else.
void UpdateLogStream::FlushLocked() {
  m_file->Append(m_buffered);
  m_buffered.clear();
}

void FlushLogForExit() {
  if (!SealLogWrites(kExitWriteWait)) return;
  if (g_logStream.m_file) g_logStream.FlushLocked();
}

}  // namespace torva
