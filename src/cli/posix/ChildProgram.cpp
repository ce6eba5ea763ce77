#include "cli/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace torva::cli {
namespace {

constexpr char kOwnExecutable[] = "/proc/self/exe";

class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_.data(), O_CLOEXEC) != 0) ends_ = {-1, -1};
  }
  ~Pipe() {
    CloseWriteEnd();
    if (ends_[0] >= 0) ::close(ends_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Made() const { return ends_[0] >= 0; }
  int ReadEnd() const { return ends_[0]; }
  int WriteEnd() const { return ends_[1]; }
  void CloseWriteEnd() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  std::array<int, 2> ends_{-1, -1};
};

class PosixChild final : public ChildProgram {
 public:
  PosixChild(pid_t pid, std::unique_ptr<Pipe> output, std::unique_ptr<Pipe> errors)
      : pid_(pid), output_(std::move(output)), errors_(std::move(errors)) {}

  // A child that was never waited for is not left behind as a zombie.
  ~PosixChild() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  std::size_t Read(ChildStream stream, std::span<char> into) override {
    const int fd = (stream == ChildStream::kOutput ? output_ : errors_)->ReadEnd();
    for (;;) {
      const ssize_t got = ::read(fd, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

  // The child is waited for without being reaped first, and reaped under the lock, so that
  // a signal sent under the lock never reaches another process that took over its id.
  std::optional<int> Wait() override {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) break;
    }
    std::lock_guard lock(mutex_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

  void RequestStop() override { Signal(SIGTERM); }
  void Kill() override { Signal(SIGKILL); }

 private:
  void Signal(int number) {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(pid_, number);
  }

  const pid_t pid_;
  std::unique_ptr<Pipe> output_;
  std::unique_ptr<Pipe> errors_;
  std::mutex mutex_;
  bool reaped_ = false;
};

}  // namespace

// The pipes are close-on-exec, so a child started later does not hold an earlier child's
// pipes open; the copies on the child's standard output and error are not.
std::unique_ptr<ChildProgram> StartChildProgram(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                std::string& error) {
  auto output = std::make_unique<Pipe>();
  auto errors = std::make_unique<Pipe>();
  if (!output->Made() || !errors->Made()) {
    error = std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output->WriteEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors->WriteEnd(), STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  output->CloseWriteEnd();
  errors->CloseWriteEnd();
  if (failed != 0) {
    error = std::strerror(failed);
    return nullptr;
  }
  return std::make_unique<PosixChild>(pid, std::move(output), std::move(errors));
}

std::optional<std::string> OwnProgramPath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink(kOwnExecutable, error);
  if (error || path.empty()) return std::nullopt;
  return path.string();
}

}  // namespace torva::cli
