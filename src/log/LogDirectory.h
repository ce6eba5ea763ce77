#pragma once

#include <optional>
#include <string>

namespace torva {

// Where update.log goes: beside the executable when this process may write there, as it may
// in a folder the user unpacked the program into; otherwise (an installed program, whose
// directory is the system's) the user's own state directory, created for its owner alone
// when missing. Nullopt when neither can hold the log; the records are then dropped.
std::optional<std::string> ChooseLogDirectory(
    const std::optional<std::string>& executableDirectory);

}  // namespace torva
