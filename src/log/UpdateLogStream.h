#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace torva {

// The update log stream: update.log as stage two keeps it open while it serves the package.
// Records are buffered, which keeps the thousands a stage writes cheap, and reach the file
// when the stream is closed or destroyed, or through FlushLogForExit. Each record goes in
// whole under the log's write lock.
class UpdateLogStream {
 public:
  // Opens `path` for reading and appending, creating the file; stays closed on failure.
  void Open(const std::string& path);
  bool IsOpen();
  // Writes out what is buffered and closes the file.
  void Close();
  // Appends `record`: one or more whole lines. Dropped while the stream is closed.
  void Write(std::string_view record);

 private:
  friend void FlushLogForExit();

  std::ofstream m_file;
};

// For a program about to end by std::_Exit, which skips the stream's destruction, while a
// thread it left running may be writing: puts every record written so far into the file, the
// last line whole, and lets no later record in. The log is closed for the rest of the run.
void FlushLogForExit();

}  // namespace torva
