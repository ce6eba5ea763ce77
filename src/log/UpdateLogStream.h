#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "log/LogFile.h"

namespace torva {

// The update log stream: update.log as stage two keeps it open while it serves the package.
// Records are buffered, which keeps the thousands a stage writes cheap, and reach the file
// when the stream is closed or destroyed, or through FlushLogForExit. Each record goes in
// whole under the log's write lock, and the buffer is written out in whole records only.
class UpdateLogStream {
 public:
  ~UpdateLogStream();
  // Opens `path` for reading and appending, creating the file, when it is a regular file
  // (LogFile); stays closed otherwise. Does nothing while the stream is open.
  void Open(const std::string& path);
  bool IsOpen();
  // Writes out what is buffered and closes the file.
  void Close();
  // Appends `record`: one or more whole lines. Dropped while the stream is closed.
  void Write(std::string_view record);

 private:
  friend void FlushLogForExit();
  // Puts the buffered records into the file; the caller holds the write lock.
  void FlushLocked();

  std::optional<LogFile> m_file;  // engaged while open
  std::string m_buffered;
};

// For a program about to end by std::_Exit, which skips the stream's destruction, while a
// thread it left running may be writing: puts every record written so far into the file, the
// last line whole, and lets no later record in. The log is closed for the rest of the run.
void FlushLogForExit();

}  // namespace torva
