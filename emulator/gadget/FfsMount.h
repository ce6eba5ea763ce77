#pragma once

#include <string>

namespace torva::emu {

// A FunctionFS instance mounted on a directory of its own under /tmp, unmounted and the
// directory removed again when this goes.
class FfsMount {
 public:
  FfsMount() = default;
  ~FfsMount();
  FfsMount(const FfsMount&) = delete;
  FfsMount& operator=(const FfsMount&) = delete;

  // Mounts the instance `name` (the configfs function "ffs.NAME"); an empty result, or why
  // it failed.
  std::string Mount(const std::string& name);
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace torva::emu
