#include "cli/tray/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Runs in the new process between fork and exec, where only async-signal-safe calls may be
// made (setpgid is one). PR_SET_PDEATHSIG has the child sent SIGTERM, which it takes as Ctrl+C,
// when the thread that started it ends: the thread that follows the runs, which lives as long as
// they do, or this whole program when it dies. A parent that died before the call is caught by the
// check after it. A failed exec sends its errno back on `report`.
[[noreturn]] void BecomeChild(const char* program, char* const* argv, pid_t parent, int output,
                              int errors, int report) {
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
  // A process group of its own, as on Windows: Ctrl+C at the terminal reaches this program
  // alone, which decides what its runs are told (a station lets them finish at the first).
  ::setpgid(0, 0);
  if (::dup2(output, STDOUT_FILENO) >= 0 && ::dup2(errors, STDERR_FILENO) >= 0) {
    ::execve(program, argv, environ);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// The errno of a failed exec, or 0 once the exec closed the close-on-exec pipe.
int ExecError(int report) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

// The pipes are close-on-exec, so a child started later does not hold an earlier child's
// pipes open; the copies on the child's standard output and error are not.
std::unique_ptr<ChildProgram> StartChildProgram(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                std::string& error) {
  auto output = std::make_unique<Pipe>();
  auto errors = std::make_unique<Pipe>();
  Pipe report;
  if (!output->Made() || !errors->Made() || !report.Made()) {
    error = std::strerror(errno);
    return nullptr;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    BecomeChild(program.c_str(), argv.data(), parent, output->WriteEnd(), errors->WriteEnd(),
                report.WriteEnd());
  }
  const int forkError = errno;
  output->CloseWriteEnd();
  errors->CloseWriteEnd();
  report.CloseWriteEnd();
  if (pid < 0) {
    error = std::strerror(forkError);
    return nullptr;
  }
  if (const int execError = ExecError(report.ReadEnd()); execError != 0) {
    ::waitpid(pid, nullptr, 0);
    error = std::strerror(execError);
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
