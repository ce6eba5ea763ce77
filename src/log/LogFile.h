#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torva {

// update.log, open for appending. Only a regular file is ever opened: a link under the log's
// name is not followed (on Windows a reparse point is refused), and the open never waits (a
// FIFO or a device node there would hold it, or every write, for good). Anything planted
// under its name, or on the way to it, must cost the record and nothing else: on Linux the
// folder is reached through no link another user could have made and must be this user's
// alone, and a file with a second name (a hard link) is neither emptied nor written. Each
// system's side is in a file of its own (platform/posix, platform/win32).
class LogFile {
 public:
  enum class Start : std::uint8_t { kAppend, kEmpty };
  // Whose choice the folder is. update.log's comes from the environment (a user's HOME, which
  // `sudo -E` hands to root), so it must be private as above. A file the person running the
  // program named (a capture) goes where they said, a relative path from the working folder
  // and a shared folder such as /tmp included; only the rules for the file itself hold there.
  enum class Folder : std::uint8_t { kPrivate, kNamed };

  // Opens `path` for reading and appending, creating it when missing; kEmpty empties it
  // first. Stays closed when that fails, `path` is anything but a regular file, or its
  // folder or its links make it unfit (above).
  LogFile(const std::string& path, Start start, Folder folder = Folder::kPrivate);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool IsOpen() const { return handle_ != kClosed; }
  // Appends `text` as the system writes text (CR LF line ends on Windows); false when the
  // file is closed or not all of it went in.
  bool Append(std::string_view text);
  // Forces what has been appended onto the disk (fsync, FlushFileBuffers); false when that
  // fails or the file is closed.
  bool Sync();
  // The file's last byte; nullopt when the file is empty (or closed, or cannot be read). One
  // that is not a line feed tells of a line left unended, as a power cut in the middle of
  // its write leaves it.
  std::optional<char> LastByte();
  // Appends `bytes` unchanged, in one write where the system allows (a packet capture); false
  // as Append.
  bool AppendBytes(std::span<const std::uint8_t> bytes);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // the system's descriptor or handle of the open file
};

}  // namespace torva
