/*
 * Finds the directory of the running program by reading the /proc/self/exe link, with no answer
 * when the link cannot be read.
 */
#include "log/ExecutableDirectory.h"

#include <filesystem>
#include <system_error>

namespace torva {

std::optional<std::string> ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe.parent_path().string();
}

char PathSeparator() {
  return '/';
}

}  // namespace torva
