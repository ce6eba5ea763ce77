#pragma once

#include <optional>
#include <string>

// The system's side of the log's place, one file per system (platform/posix, platform/win32).
namespace torva {

// Whether this process may create files in the directory `path` now, with the privileges it
// runs with. False for a path that is missing or no directory.
bool IsWritableDirectory(const std::string& path);

// The updater's directory among the user's own state files: $XDG_STATE_HOME/torva-updater
// (by default ~/.local/state/torva-updater) on Linux, %LOCALAPPDATA%\TORVA-LX2 Updater on
// Windows. Nullopt when the system does not say where the user's files live.
std::optional<std::string> UserStateDirectory();

// Creates `path` and any missing parent, each new one readable and writable by its owner
// alone. True when `path` is a directory afterwards, whether or not it was created now.
bool MakePrivateDirectories(const std::string& path);

}  // namespace torva
