/*
 * Turns inotify events below a root directory into removal notices. Open watches the root and
 * then, level by level, the directories whose names match the pattern; those at its last component
 * are watched for nodes that leave, the others for directories that appear. WaitNext reads a batch
 * of events, and Handle judges each one against the table that maps watch descriptors to a path
 * and its depth.
 */
#include "DevNodeSource.h"

#include <fnmatch.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace torva {
namespace {

using Next = RemovalWatcher::Next;

constexpr std::uint32_t kNodeGone = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t kDirectoryCame = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF;
// Room for many events at once; a name is at most NAME_MAX bytes.
constexpr std::size_t kEventBufferSize = 16 * (sizeof(inotify_event) + 256);

}  // namespace

DevNodeSource::DevNodeSource(std::string root, std::vector<std::string> pattern)
    : root_(std::move(root)), pattern_(std::move(pattern)) {}

DevNodeSource::~DevNodeSource() {
  Close();
}

bool DevNodeSource::Open() {
  if (pattern_.empty()) return false;
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  rootWatch_ = fd_ >= 0 ? WatchDirectory(root_, 0) : -1;
  if (rootWatch_ < 0) Close();
  return rootWatch_ >= 0;
}

void DevNodeSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  rootWatch_ = -1;
  watches_.clear();
}

int DevNodeSource::WatchDirectory(const std::string& path, std::size_t depth) {
  // With {"bus", "usb", "*", "*"} the root has depth 0 and bus/usb/001 has depth 3, which is the
  // leaf, as 3 + 1 equals the four components.
  const std::uint32_t mask = IN_ONLYDIR | kSelfGone | (IsLeaf(depth) ? kNodeGone : kDirectoryCame);
  const int watch = ::inotify_add_watch(fd_, path.c_str(), mask);
  if (watch < 0) return watch;
  // inotify gives the same descriptor for a directory it already watches, so one that is both
  // listed and reported as created keeps a single entry.
  watches_[watch] = {path, depth};
  // Watched before it is listed, so a directory made in between is not missed.
  if (!IsLeaf(depth)) WatchSubdirectories(path, depth);
  return watch;
}

void DevNodeSource::WatchSubdirectories(const std::string& path, std::size_t depth) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(error) && Matches(depth, name.c_str())) {
      WatchDirectory(entry.path().string(), depth + 1);
    }
  }
}

bool DevNodeSource::Matches(std::size_t depth, const char* name) const {
  // FNM_PERIOD keeps a wildcard from matching a leading dot.
  return ::fnmatch(pattern_[depth].c_str(), name, FNM_PERIOD) == 0;
}

RemovalWatcher::Next DevNodeSource::WaitNext(std::intptr_t stop) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {static_cast<int>(stop), POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) return errno == EINTR ? Next::kOther : Next::kLost;
  if (fds[1].revents != 0) return Next::kEnd;
  alignas(inotify_event) char buffer[kEventBufferSize];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got < 0) return errno == EAGAIN || errno == EINTR ? Next::kOther : Next::kLost;
  Seen seen = Seen::kNothing;
  for (ssize_t at = 0; at < got;) {
    inotify_event event;
    std::memcpy(&event, buffer + at, sizeof event);
    const char* name = event.len > 0 ? buffer + at + sizeof event : "";
    // Seen is ordered by weight, so kLost outranks a removal in the same batch; the removal is
    // still told, as the watcher gives a notice once the source is open again.
    seen = std::max(seen, Handle(event.wd, event.mask, name));
    at += static_cast<ssize_t>(sizeof event + event.len);
  }
  return seen == Seen::kLost ? Next::kLost : seen == Seen::kRemoval ? Next::kRemoval : Next::kOther;
}

DevNodeSource::Seen DevNodeSource::Handle(int watch, std::uint32_t mask, const char* name) {
  // The kernel dropped events: one of them may have been a removal.
  if ((mask & IN_Q_OVERFLOW) != 0) return Seen::kRemoval;
  const auto found = watches_.find(watch);
  // The IN_IGNORED that follows a deleted directory ends here, its entry being erased already.
  if (found == watches_.end()) return Seen::kNothing;
  if ((mask & (kSelfGone | IN_IGNORED)) != 0) {
    // Without the root nothing below it can be followed, so the whole source is opened anew.
    if (watch == rootWatch_) return Seen::kLost;
    // A directory that moved away keeps its watch under a path it no longer has.
    if ((mask & IN_MOVE_SELF) != 0) ::inotify_rm_watch(fd_, watch);
    watches_.erase(found);
    return Seen::kNothing;
  }
  const Watched directory = found->second;
  if (!Matches(directory.depth, name)) return Seen::kNothing;
  if (IsLeaf(directory.depth)) {
    const bool nodeGone = (mask & kNodeGone) != 0 && (mask & IN_ISDIR) == 0;
    return nodeGone ? Seen::kRemoval : Seen::kNothing;
  }
  if ((mask & kDirectoryCame) != 0 && (mask & IN_ISDIR) != 0) {
    // Also picks up matching subdirectories that were made before this watch was in place.
    WatchDirectory(directory.path + "/" + name, directory.depth + 1);
  }
  return Seen::kNothing;
}

}  // namespace torva
