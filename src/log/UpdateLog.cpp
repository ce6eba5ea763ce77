#include "log/UpdateLog.h"

#include <mutex>

#include "log/ExecutableDirectory.h"
#include "log/LogDirectory.h"
#include "log/LogFile.h"
#include "log/LogWriteLock.h"

namespace torva {

std::atomic<std::uint8_t> g_bLogEnabled{0};
UpdateLogStream g_logStream;

namespace {

std::mutex g_testDirectoryLock;
std::string g_testDirectory;

std::string TestDirectory() {
  std::lock_guard lock(g_testDirectoryLock);
  return g_testDirectory;
}

// Set before any thread exists and only read afterwards.
std::string g_logFileName;

}  // namespace

void SetLogFileName(const std::string& name) {
  g_logFileName = name;
}

std::string LogPath(const char* fileName) {
  std::string directory = TestDirectory();
  if (directory.empty()) {
    // Without a directory there is no right place for the log; an empty path fails to open,
    // so the records are dropped rather than written to the root directory.
    const auto logDirectory = ChooseLogDirectory(ExecutableDirectory());
    if (!logDirectory) return std::string();
    directory = *logDirectory;
  }
  // The file name comes with a leading '/'; the path a user is shown reads in the system's
  // own separators.
  std::string name = fileName;
  if (!g_logFileName.empty() && name == kUpdateLogName) name = "/" + g_logFileName;
  if (!name.empty() && name.front() == '/') name.front() = PathSeparator();
  return directory + name;
}

// A log that cannot be opened or written costs its record and nothing else.
void WriteLogLine(const char* fileName, const std::string& text, int emptyFirst) {
  if (g_bLogEnabled.load() == 0) return;
  const std::string path = LogPath(fileName);
  const auto lock = LockLogWrites();
  LogFile(path, emptyFirst != 0 ? LogFile::Start::kEmpty : LogFile::Start::kAppend)
      .Append(text + '\n');
}

std::string FormatTimeStamp(const LocalTime& time) {
  return std::to_string(time.hour) + ':' + std::to_string(time.minute) + ':' +
         std::to_string(time.second) + ':' + std::to_string(time.millisecond);
}

void SetLogDirectoryForTesting(const std::string& directory) {
  std::lock_guard lock(g_testDirectoryLock);
  g_testDirectory = directory;
}

}  // namespace torva
