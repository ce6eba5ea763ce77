#pragma once

#include <optional>
#include <string>

namespace torva {

// The directory of the running executable, without a trailing separator; nullopt when the
// system does not tell it. Each system's side is in a file of its own.
std::optional<std::string> ExecutableDirectory();

}  // namespace torva
