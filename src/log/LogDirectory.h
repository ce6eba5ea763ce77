#pragma once

#include <optional>
#include <string>

namespace torva {

// Where update.log goes: beside the executable when that directory is the user's own
// (IsUsersOwnDirectory), as a folder the user unpacked or built the program into is;
// otherwise (an installed program, whose directory is the system's, a program run by root,
// or one in another user's folder) the user's own state directory, created for its owner
// alone when missing. Nullopt when neither can hold the log; the records are then dropped.
std::optional<std::string> ChooseLogDirectory(
    const std::optional<std::string>& executableDirectory);

}  // namespace torva
