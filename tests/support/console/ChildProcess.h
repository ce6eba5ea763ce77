#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torva::cli::testing {

struct ProcessResult {
  // The exit status, or -1 when the process ended by a signal or the hang guard killed it.
  int exitStatus = -1;
  std::string output;
  bool hung = false;
};

// A program run as a separate process. Its stdout is captured (or sent to a file); stderr
// stays the test's, so sanitizer reports show in the test log. A process still running when
// this goes away is killed.
class ChildProcess {
 public:
  // `environment` entries replace or add variables; a nullopt value removes one.
  ChildProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::string& outputFile = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the output to its end and waits for the exit; after `hangGuard` the process is
  // killed and the result says so.
  ProcessResult Wait(std::chrono::seconds hangGuard);
  // Reads the output until it holds `text`; false when the output ended first or after
  // `hangGuard`. What has been read stays part of the result of Wait.
  bool WaitForOutput(const std::string& text, std::chrono::seconds hangGuard);
  bool Running();
  pid_t Pid() const { return pid_; }
  // SIGTERM, then the exit status.
  int Stop();
  void Signal(int signalNumber);

 private:
  enum class ReadResult { kData, kEnd, kTimedOut };
  // Appends what the pipe holds to output_, waiting until `giveUp` for something.
  ReadResult ReadSome(std::chrono::steady_clock::time_point giveUp);

  pid_t pid_ = -1;
  int outputPipe_ = -1;
  std::string output_;
};

// A directory of its own under TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace torva::cli::testing
