#pragma once

#include <optional>
#include <string>

// The system's side of the log's place, one file per system (platform/posix, platform/win32).
namespace torva {

// Whether `path` is a directory of the user who runs the program, who may create files in it
// now: one this user owns and may write. A directory that another user owns is not, even
// when this user may write there (a system directory open to a group, as /usr/local/bin is
// to staff; an administrator's folder), and on Linux no directory is root's own in this
// sense: the directories root owns are the system's, /usr/bin among them, and root may
// write anywhere. On Linux a directory its group or others may write is not the user's own
// either. False for a path that is missing or no directory.
bool IsUsersOwnDirectory(const std::string& path);

// The updater's directory among the user's own state files: $XDG_STATE_HOME/torva-updater
// (by default ~/.local/state/torva-updater) on Linux, %LOCALAPPDATA%\TORVA-LX2 Updater on
// Windows. Nullopt when the system does not say where the user's files live.
std::optional<std::string> UserStateDirectory();

// Creates `path` and any missing parent, each new one readable and writable by its owner
// alone. True when `path` is afterwards a directory that may hold the log, whether or not it
// was created now; on Linux that is one reached through no link another user could have
// planted, owned by the user who runs the program and closed to others' writes, so that a
// user cannot steer root's log (sudo -E keeps that user's HOME) into a folder of the
// user's choosing.
bool MakePrivateDirectories(const std::string& path);

}  // namespace torva
