#include "platform/posix/PrivateDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>

namespace torva::posix {
namespace {

// As the kernel's own limit on the links one path may run through.
constexpr int kMostLinks = 40;
// The XDG base directory rules: directories created for the user's own files are private.
constexpr mode_t kPrivateMode = 0700;
constexpr uid_t kRoot = 0;
// O_PATH: passing through a folder needs only the right to search it, not to read it (a
// folder of 0711 on the way is no bar).
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The components of `path` in order; empty ones and "." are dropped, ".." is kept and resolved
// by the kernel against the directory reached so far, as a path lookup does.
void AppendComponents(std::string_view path, std::deque<std::string>& components) {
  std::deque<std::string> added;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") added.emplace_back(part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  components.insert(components.begin(), added.begin(), added.end());
}

bool ClosedToOthers(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Only root and this user can have made a link in `directory`.
bool MayFollowLinksIn(int directory) {
  struct stat status {};
  return ::fstat(directory, &status) == 0 &&
         (status.st_uid == kRoot || status.st_uid == geteuid()) && ClosedToOthers(status);
}

// The link `name` in `directory`, when it may be followed; empty otherwise.
std::string FollowableLink(int directory, const std::string& name) {
  if (!MayFollowLinksIn(directory)) return {};
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(directory, name.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<std::size_t>(length));
}

int OpenRoot() {
  return ::open("/", kDirectoryFlags);
}

// The folder `name` in `directory`, made first when missing and `create` asks for it; -1 when
// it cannot be opened as a folder, a link there included.
int OpenStep(int directory, const std::string& name, bool create) {
  const int next = ::openat(directory, name.c_str(), kDirectoryFlags);
  if (next >= 0 || errno != ENOENT || !create) return next;
  if (::mkdirat(directory, name.c_str(), kPrivateMode) != 0 && errno != EEXIST) return -1;
  return ::openat(directory, name.c_str(), kDirectoryFlags);
}

// Replaces `*directory` with `next`, closing the one left.
void MoveTo(int& directory, int next) {
  ::close(directory);
  directory = next;
}

}  // namespace

int OpenDirectoryUnsteered(const std::string& path, bool create) {
  if (path.empty() || path.front() != '/') return -1;
  std::deque<std::string> components;
  AppendComponents(path, components);
  int directory = OpenRoot();
  int links = 0;
  while (directory >= 0 && !components.empty()) {
    const std::string name = components.front();
    components.pop_front();
    const int next = OpenStep(directory, name, create);
    if (next >= 0) {
      MoveTo(directory, next);
      continue;
    }
    // A link fails the open as no folder; readlinkat tells a link from anything else.
    const std::string target = ++links <= kMostLinks ? FollowableLink(directory, name) : "";
    if (target.empty()) {
      MoveTo(directory, -1);
      break;
    }
    AppendComponents(target, components);
    if (target.front() == '/') MoveTo(directory, OpenRoot());
  }
  return directory;
}

bool IsPrivateDirectory(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         ClosedToOthers(status);
}

}  // namespace torva::posix
