#include "cli/run/ConsolePlatform.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace torva::cli {
namespace {

std::atomic<bool>* g_stop = nullptr;
void (*g_raised)() = nullptr;
constexpr int kDefaultColumns = 80;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void RequestStop(int) {
  // The interrupted code may be about to read errno.
  const int saved = errno;
  g_stop->store(true);
  g_raised();
  errno = saved;
}

}  // namespace

void RouteStopRequests(std::atomic<bool>& stop, void (*raised)()) {
  g_stop = &stop;
  g_raised = raised;
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away must not kill an update half done; the output is lost instead.
  signal(SIGPIPE, SIG_IGN);
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool PrepareTerminalRedraw() {
  return StdoutIsTerminal();
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

void SetProgramVariable(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace torva::cli
