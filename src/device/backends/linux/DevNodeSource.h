#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "NoticeSource.h"

namespace torva {

// Removal notices from device nodes that leave a directory tree such as /dev. The kernel's
// devtmpfs removes a departed device's node by itself, so this hears removals where no udev
// daemon runs (containers, WSL, minimal systems).
class DevNodeSource final : public NoticeSource {
 public:
  // `root` stands for /dev. `pattern` names the nodes below it, one glob for each path
  // component: {"hidraw*"} for /dev/hidraw3, {"bus", "usb", "*", "*"} for /dev/bus/usb/001/005.
  // Directories along the pattern that appear later are watched as they come.
  DevNodeSource(std::string root, std::vector<std::string> pattern);
  ~DevNodeSource() override;

  bool Open() override;
  RemovalWatcher::Next WaitNext(std::intptr_t stop) override;
  void Close() override;

 private:
  struct Watched {
    std::string path;
    std::size_t depth;  // the pattern component that the directory's entries are held against
  };
  enum class Seen { kNothing, kRemoval, kLost };

  // The watch's descriptor, or a negative value when the directory cannot be watched.
  int WatchDirectory(const std::string& path, std::size_t depth);
  void WatchSubdirectories(const std::string& path, std::size_t depth);
  Seen Handle(int watch, std::uint32_t mask, const char* name);
  bool Matches(std::size_t depth, const char* name) const;
  bool IsLeaf(std::size_t depth) const { return depth + 1 == pattern_.size(); }

  const std::string root_;
  const std::vector<std::string> pattern_;
  int fd_ = -1;
  int rootWatch_ = -1;
  std::map<int, Watched> watches_;
};

}  // namespace torva
