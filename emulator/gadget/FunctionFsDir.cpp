/*
 * Passes reads and writes to the three files of a FunctionFS mount and reports failures as -errno.
 * Each transfer lists its thread under the mutex but blocks without holding it, so Wake can take
 * the mutex and signal just the listed threads. Open comes first, as it installs the signal
 * handler and stores the directory OpenEndpoints uses.
 */
#include "FunctionFsDir.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torva::emu {
namespace {

// The signal Wake sends; its handler does nothing, and it is installed without SA_RESTART
// so that the interrupted call returns EINTR.
constexpr int kWakeSignal = SIGUSR1;

// Unhandled, SIGUSR1 would end the process. The static's initialiser runs once, however many
// objects are opened.
void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    return sigaction(kWakeSignal, &action, nullptr) == 0;
  }();
  (void)installed;
}

long Result(ssize_t result) {
  return result < 0 ? -static_cast<long>(errno) : static_cast<long>(result);
}

}  // namespace

class FunctionFsDir::InCall {
 public:
  explicit InCall(FunctionFsDir& dir) : dir_(dir) {
    std::lock_guard lock(dir_.mutex_);
    dir_.callers_.insert(pthread_self());
  }
  ~InCall() {
    std::lock_guard lock(dir_.mutex_);
    dir_.callers_.erase(pthread_self());
  }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  FunctionFsDir& dir_;
};

std::string FunctionFsDir::Open(const std::string& dir) {
  InstallWakeHandler();
  dir_ = dir;
  fds_[0] = ::open((dir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
  if (fds_[0] < 0) return "cannot open " + dir + "/ep0: " + std::strerror(errno);
  return {};
}

FunctionFsDir::~FunctionFsDir() {
  Close();
}

void FunctionFsDir::Close() {
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool FunctionFsDir::OpenEndpoints() {
  fds_[1] = ::open((dir_ + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
  fds_[2] = ::open((dir_ + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
  return fds_[1] >= 0 && fds_[2] >= 0;
}

long FunctionFsDir::Read(FfsFile file, std::span<std::uint8_t> bytes) {
  InCall call(*this);
  // Result reads errno before the destructor of `call` locks the mutex, so that lock cannot
  // disturb the error.
  return Result(::read(fds_[static_cast<std::size_t>(file)], bytes.data(), bytes.size()));
}

long FunctionFsDir::Write(FfsFile file, std::span<const std::uint8_t> bytes) {
  InCall call(*this);
  return Result(::write(fds_[static_cast<std::size_t>(file)], bytes.data(), bytes.size()));
}

void FunctionFsDir::Wake() {
  std::lock_guard lock(mutex_);
  // A listed thread may not have entered its read or write yet; the signal then interrupts
  // nothing, so callers repeat Wake.
  for (const pthread_t thread : callers_) pthread_kill(thread, kWakeSignal);
}

}  // namespace torva::emu
