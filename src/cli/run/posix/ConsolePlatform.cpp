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
std::atomic<int> g_requests{0};
std::atomic<int> g_firstSignal{SIGINT};
constexpr int kDefaultColumns = 80;
constexpr int kSignalStatusBase = 128;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

extern "C" void RequestStop(int number) {
  // The interrupted code may be about to read errno.
  const int saved = errno;
  if (g_requests.fetch_add(1) == 0) g_firstSignal.store(number);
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

int StopRequestsSeen() {
  return g_requests.load();
}

int FirstStopStatus() {
  return kSignalStatusBase + g_firstSignal.load();
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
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
