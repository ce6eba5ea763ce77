// update.log on Linux: its folder reached without links another user could plant and private
// to this user, then openat(2) that neither follows a link nor waits, then fstat.
#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PrivateDirectory.h"

namespace torva {
namespace {

// As fopen creates a file: for anyone the umask lets in.
constexpr mode_t kNewFileMode = 0666;
// A second name for the file would let whoever made it have the log's writes, or its
// emptying, reach a file of their choosing.
constexpr nlink_t kOnlyName = 1;

// The folder part of `path`: "/" for a file right under it, "." for a bare name.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder of `path`, when it may hold the file; -1 otherwise. A named file's is the one
// its path names, from the working folder; update.log's path is always absolute.
int OpenLogFolder(const std::string& path, LogFile::Folder kind) {
  if (kind == LogFile::Folder::kNamed) {
    return ::open(FolderPart(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (path.rfind('/') == std::string::npos) return -1;
  const int folder = posix::OpenDirectoryUnsteered(FolderPart(path), /*create=*/false);
  if (folder >= 0 && !posix::IsPrivateDirectory(folder)) {
    ::close(folder);
    return -1;
  }
  return folder;
}

bool MayBeWritten(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == kOnlyName;
}

}  // namespace

// O_NOFOLLOW fails on a link as the last part of the path; O_NONBLOCK makes the open of a
// FIFO or a device return at once, to be refused by the type check. Neither changes anything
// for a regular file. The open never truncates: the file is emptied only once it is known to
// be a regular file with no other name.
LogFile::LogFile(const std::string& path, Start start, Folder kind) {
  const int folder = OpenLogFolder(path, kind);
  if (folder < 0) return;
  const std::string name = path.substr(path.rfind('/') + 1);
  const int fd = ::openat(folder, name.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          kNewFileMode);
  ::close(folder);
  if (fd < 0) return;
  if (!MayBeWritten(fd) || (start == Start::kEmpty && ::ftruncate(fd, 0) != 0)) {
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

bool LogFile::Sync() {
  return IsOpen() && ::fsync(static_cast<int>(handle_)) == 0;
}

std::optional<char> LogFile::LastByte() {
  struct stat status {};
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &status) != 0 || status.st_size == 0) {
    return std::nullopt;
  }
  char last = 0;
  if (::pread(static_cast<int>(handle_), &last, 1, status.st_size - 1) != 1) return std::nullopt;
  return last;
}

}  // namespace torva
