#pragma once

#include <optional>
#include <string>

namespace torva {

// The directory of the running executable, without a trailing separator; nullopt when the
// system does not tell it. Each system's side is in a file of its own.
std::optional<std::string> ExecutableDirectory();

// The separator the system writes between a directory and a file name ('/' or '\\').
char PathSeparator();

}  // namespace torva
