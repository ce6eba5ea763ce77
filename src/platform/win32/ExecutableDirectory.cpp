#include "log/ExecutableDirectory.h"

#include <mbstring.h>
#include <windows.h>

#include <vector>

namespace torva {
namespace {

// Long paths (past MAX_PATH) are allowed where the system enables them; no path is longer.
constexpr DWORD kLongestPath = 32768;

// The executable's full path in the ANSI code page, or empty.
std::string ModulePath() {
  for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
    std::vector<char> buffer(size);
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return std::string(buffer.data(), length);
  }
  return {};
}

}  // namespace

std::optional<std::string> ExecutableDirectory() {
  const std::string path = ModulePath();
  if (path.empty()) return std::nullopt;
  // Searched as a multibyte string: in a double-byte code page a backslash byte can be the
  // second half of a character.
  const auto* start = reinterpret_cast<const unsigned char*>(path.c_str());
  const unsigned char* slash = ::_mbsrchr(start, '\\');
  if (slash == nullptr) return std::string();
  return path.substr(0, static_cast<std::size_t>(slash - start));
}

char PathSeparator() {
  return '\\';
}

}  // namespace torva
