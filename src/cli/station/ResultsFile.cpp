#include "cli/station/ResultsFile.h"

namespace torva::cli {

ResultsFile::ResultsFile(const std::string& path, std::string heading)
    : file_(path, LogFile::Start::kAppend, LogFile::Folder::kNamed) {
  if (!file_.IsOpen()) return;
  const auto last = file_.LastByte();
  if (last && *last != '\n') {
    // The line a cut left unfinished is ended by the next record's write.
    pending_.push_back('\n');
  } else if (!last) {
    pending_ = std::move(heading);
  }
}

bool ResultsFile::Append(const std::string& line) {
  const bool written = file_.Append(pending_ + line) && file_.Sync();
  if (written) pending_.clear();
  return written;
}

}  // namespace torva::cli
