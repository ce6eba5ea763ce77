/*
 * Runs a program with posix_spawn and follows it through a pipe on its stdout, or sends that
 * stdout to a file. ReadSome gathers the pipe's data in output_, which WaitForOutput searches and
 * Wait hands back whole. pid_ stays positive only while there is a child to reap: Wait, Stop and a
 * Running that finds it ended set it to -1, and the destructor kills and reaps what is left. The
 * temporary directory and file reader beside it serve the same tests.
 */
#include "console/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace torva::cli::testing {
namespace {

// Inherited entries named in `changes` are dropped first, then those with a value are appended. A
// name therefore never appears twice because of a change, and a nullopt simply stays dropped.
std::vector<std::string> MergedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) merged.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) merged.push_back(name + "=" + *value);
  }
  return merged;
}

// The pointers borrow from `texts`, which must outlive them unchanged; the null at the end is how
// posix_spawn finds the length.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (outputFile.empty()) {
    // Close-on-exec keeps both original ends out of the started program; the copy that dup2 makes
    // on stdout does not carry the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<std::string> argv = arguments;
  std::vector<std::string> envp = MergedEnvironment(environment);
  const int error = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                Pointers(envp).data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or the pipe would never report its end, even after the child
  // has exited.
  if (pipeEnds[1] != -1) close(pipeEnds[1]);
  outputPipe_ = pipeEnds[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  // The check matters beyond tidiness: kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outputPipe_ != -1) close(outputPipe_);
}

ChildProcess::ReadResult ChildProcess::ReadSome(std::chrono::steady_clock::time_point giveUp) {
  if (outputPipe_ == -1) return ReadResult::kEnd;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      giveUp - std::chrono::steady_clock::now());
  pollfd ready{outputPipe_, POLLIN, 0};
  // `giveUp` is a fixed moment, so a program that keeps trickling output cannot stretch the wait.
  // The test for time left also keeps a negative timeout from poll, which would take it as no
  // limit.
  if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
    return ReadResult::kTimedOut;
  }
  char buffer[4096];
  const ssize_t got = read(outputPipe_, buffer, sizeof buffer);
  if (got <= 0) return ReadResult::kEnd;
  output_.append(buffer, static_cast<std::size_t>(got));
  return ReadResult::kData;
}

// Each read looks only at what it added (and the text's length before it, where the text may
// have begun): a program that writes megabytes before the text would otherwise have them
// searched again at every read, which a benchmark beside it pays for.
bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::seconds hangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  std::size_t from = 0;
  while (output_.find(text, from) == std::string::npos) {
    // With 10 characters read and a text of 4, the next search starts at 7, as the last 3 may be
    // the beginning of a match.
    from = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
    if (ReadSome(giveUp) != ReadResult::kData) return false;
  }
  return true;
}

// The output is drained before waitpid because a child blocked on a full pipe would never reach
// its exit.
ProcessResult ChildProcess::Wait(std::chrono::seconds hangGuard) {
  ProcessResult result;
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  ReadResult read = ReadResult::kData;
  while (read == ReadResult::kData) read = ReadSome(giveUp);
  if (read == ReadResult::kTimedOut) {
    result.hung = true;
    kill(pid_, SIGKILL);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the number may be given to another process, so nothing here may signal it again.
  pid_ = -1;
  result.exitStatus = result.hung ? -1 : ExitStatusOf(status);
  result.output = output_;
  return result;
}

// A false answer has already reaped the child and dropped its exit status; Stop returns -1 from
// then on.
bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

// A program that catches SIGTERM and exits gives its own status; one that the signal ends gives
// -1.
int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return ExitStatusOf(status);
}

void ChildProcess::Signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp writes the chosen name over the X's, so the pattern must be a string of our own. An
  // empty TMPDIR counts as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torva-cli-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace torva::cli::testing
