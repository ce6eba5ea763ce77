#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torva {

// update.log, open for appending. Only a regular file is ever opened: a link under the log's
// name is not followed (on Windows a reparse point is refused), and the open never waits (a
// FIFO or a device node there would hold it, or every write, for good). The log may lie in a
// folder that others can write, so that anything planted under its name must cost the record
// and nothing else. Each system's side is in a file of its own (platform/posix,
// platform/win32).
class LogFile {
 public:
  enum class Start : std::uint8_t { kAppend, kEmpty };

  // Opens `path` for reading and appending, creating it when missing; kEmpty empties it
  // first. Stays closed when that fails or `path` is anything but a regular file.
  LogFile(const std::string& path, Start start);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool IsOpen() const { return handle_ != kClosed; }
  // Appends `text` as the system writes text (CR LF line ends on Windows); false when the
  // file is closed or not all of it went in.
  bool Append(std::string_view text);
  // Appends `bytes` unchanged, in one write where the system allows (a packet capture); false
  // as Append.
  bool AppendBytes(std::span<const std::uint8_t> bytes);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // the system's descriptor or handle of the open file
};

}  // namespace torva
