// update.log on Linux: open(2) that neither follows a link nor waits, then fstat.
#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace torva {
namespace {

// As fopen creates a file: for anyone the umask lets in.
constexpr mode_t kNewFileMode = 0666;

}  // namespace

// O_NOFOLLOW fails on a link as the last part of the path; O_NONBLOCK makes the open of a
// FIFO or a device return at once, to be refused by the type check. Neither changes anything
// for a regular file, and the file is emptied only once it is known to be one.
LogFile::LogFile(const std::string& path, Start start) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             kNewFileMode);
  if (fd < 0) return;
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!regular || (start == Start::kEmpty && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

LogFile::~LogFile() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool LogFile::Append(std::string_view text) {
  return AppendBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool LogFile::AppendBytes(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace torva
