#pragma once

#include <string>

// The log's folder on Linux, reached so that no other user can steer where the log goes.
namespace torva::posix {

// Opens the directory `path` (absolute) one component at a time from "/", never following a
// symbolic link that someone other than root or this user could have made: a link is followed
// only inside a directory that root or this user owns and no one else may write (so /bin ->
// usr/bin is, a link in another user's home or in /tmp is not). With `create`, each missing
// component is made readable and writable by its owner alone. The descriptor, or -1.
int OpenDirectoryUnsteered(const std::string& path, bool create);

// Whether the open directory `fd` may hold the log: this user owns it and neither its group
// nor anyone else may write in it, so nothing can be planted or swapped there by another.
bool IsPrivateDirectory(int fd);

}  // namespace torva::posix
