#pragma once

#include <memory>
#include <string>

#include "log/LogFile.h"

namespace torva::cli {

// A file of records, one a line, only ever added to: opened as update.log is (appending, no
// link followed, a regular file with no second name) in the folder its user named, as a
// capture is, and never emptied. Each line
// goes in with one write on the append-only descriptor and is synced to the disk before the
// call returns, so that a power cut costs at most the line being written, and only ever at
// the end. A line a cut left unended is ended before the next, in the same write, so that
// the next record is whole on a line of its own.
class ResultsFile {
 public:
  // `heading`: written first when the file is new or empty (the CSV form's column names).
  ResultsFile(const std::string& path, std::string heading = {});

  bool IsOpen() const { return file_.IsOpen(); }
  // Appends `line` (with its line end) and syncs it; false when it did not all go in or
  // could not be synced.
  bool Append(const std::string& line);

 private:
  LogFile file_;
  std::string pending_;
};

}  // namespace torva::cli
