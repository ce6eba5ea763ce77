/*
 * Prefers the executable's directory and returns before touching the state directory, so that one
 * is created only when it will hold the log.
 */
#include "log/LogDirectory.h"

#include "log/UserDirectories.h"

namespace torva {

std::optional<std::string> ChooseLogDirectory(
    const std::optional<std::string>& executableDirectory) {
  if (executableDirectory && IsUsersOwnDirectory(*executableDirectory)) return executableDirectory;
  const std::optional<std::string> stateDirectory = UserStateDirectory();
  if (!stateDirectory || !MakePrivateDirectories(*stateDirectory)) return std::nullopt;
  return stateDirectory;
}

}  // namespace torva
