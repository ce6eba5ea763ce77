// The log's place on Linux: the XDG base directories, POSIX permissions.
#include "log/UserDirectories.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix/PrivateDirectory.h"

namespace torva {
namespace {

constexpr char kStateHomeVariable[] = "XDG_STATE_HOME";
constexpr char kHomeVariable[] = "HOME";
constexpr char kDefaultStateHome[] = "/.local/state";
constexpr char kUpdaterDirectory[] = "/torva-updater";
constexpr uid_t kRoot = 0;

// The XDG rules count only absolute paths; a relative one is as good as unset.
std::optional<std::string> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// HOME, or the password database's home when HOME is unset (a service, a stripped sudo).
std::optional<std::string> HomeDirectory() {
  if (auto home = AbsoluteVariable(kHomeVariable)) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

// access(2) says yes to root everywhere, so root is ruled out first; for anyone else the
// check under the effective ids also sees ACLs and read-only mounts, which the mode does not.
// A folder its group or others may write is no one's own: the log is kept only where no one
// else can plant or swap a file.
bool IsUsersOwnDirectory(const std::string& path) {
  const uid_t user = geteuid();
  struct stat status {};
  return user != kRoot && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == user && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> UserStateDirectory() {
  if (auto stateHome = AbsoluteVariable(kStateHomeVariable)) return *stateHome + kUpdaterDirectory;
  const auto home = HomeDirectory();
  if (!home) return std::nullopt;
  return *home + kDefaultStateHome + kUpdaterDirectory;
}

// Each component in turn, from the root down, made where missing and left as it is where it
// exists; a link another user could have planted on the way is not followed, so root, run
// with a user's HOME, makes no folder where that user points it, and a folder that user made
// or may write is not taken for root's.
bool MakePrivateDirectories(const std::string& path) {
  const int directory = posix::OpenDirectoryUnsteered(path, /*create=*/true);
  if (directory < 0) return false;
  const bool fit = posix::IsPrivateDirectory(directory);
  close(directory);
  return fit;
}

}  // namespace torva
