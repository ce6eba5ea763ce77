#include "cli/run/ConsolePlatform.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace torva::cli {
namespace {

std::atomic<bool>* g_stop = nullptr;
void (*g_raised)() = nullptr;
std::atomic<int> g_requests{0};
std::atomic<bool> g_firstWasCtrlC{true};
constexpr int kDefaultColumns = 80;
// The statuses a POSIX shell gives programs ended by SIGINT and SIGTERM, which scripts test
// for on both systems.
constexpr int kCtrlCStatus = 130;
constexpr int kTerminatedStatus = 143;

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (g_requests.fetch_add(1) == 0) g_firstWasCtrlC.store(event == CTRL_C_EVENT);
  g_stop->store(true);
  g_raised();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns. Holding it here lets the main
    // thread run the shutdown and leave on its own; the system allows some seconds for that,
    // longer than the shutdown's waits.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void RouteStopRequests(std::atomic<bool>& stop, void (*raised)()) {
  g_stop = &stop;
  g_raised = raised;
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

int StopRequestsSeen() {
  return g_requests.load();
}

int FirstStopStatus() {
  return g_firstWasCtrlC.load() ? kCtrlCStatus : kTerminatedStatus;
}

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return ::GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

// Windows 10 and later handle the sequences once asked to; older consoles get plain lines.
bool PrepareTerminalRedraw() {
  if (!StdoutIsTerminal()) return false;
  const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(console, &mode) &&
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return kDefaultColumns;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : kDefaultColumns;
}

void SetProgramVariable(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
}

}  // namespace torva::cli
