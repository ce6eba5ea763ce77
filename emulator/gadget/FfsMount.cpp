#include "FfsMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace torva::emu {

std::string FfsMount::Mount(const std::string& name) {
  char dir[] = "/tmp/torva-ffs-XXXXXX";
  if (::mkdtemp(dir) == nullptr)
    return std::string("cannot make a mount point: ") + std::strerror(errno);
  dir_ = dir;
  if (::mount(name.c_str(), dir, "functionfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return "cannot mount FunctionFS " + name + ": " + std::strerror(errno);
  mounted_ = true;
  return {};
}

// Lazily: a file of the mount that is still open does not keep the directory in place.
FfsMount::~FfsMount() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

}  // namespace torva::emu
