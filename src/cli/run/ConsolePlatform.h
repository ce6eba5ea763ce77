#pragma once

#include <atomic>
#include <string>

// What the console program needs of its system, one file for each: how a stop request
// reaches it, whether it writes to a terminal, and its own environment.
namespace torva::cli {

// Ctrl+C and a polite termination (SIGINT and SIGTERM; on Windows Ctrl+C, Ctrl+Break and the
// closing of the console window) set `stop` and then call `raised`, so that the run ends
// through the engine's shutdown; `raised` is called from a signal handler and must be safe
// there. A reader that goes away (torva-update | head) does not end the program.
void RouteStopRequests(std::atomic<bool>& stop, void (*raised)());

// How many stop requests have come so far (a station lets its runs finish at the first and
// interrupts them at the second).
int StopRequestsSeen();
// The exit status the first stop request asks for, as a shell reports a program ended by it:
// 130 for Ctrl+C (SIGINT), 143 for a polite termination (SIGTERM; on Windows Ctrl+Break and
// the closing of the console window). 130 while none has come.
int FirstStopStatus();

// Whether standard output is a terminal (then progress is one bar redrawn in place).
bool StdoutIsTerminal();

// Whether standard output is a terminal that moves its cursor up at "ESC [ n A", as --all
// needs to redraw a line for each device; on Windows this switches the console's handling
// of those sequences on, where it has it.
bool PrepareTerminalRedraw();
// The terminal's width in characters; 80 when it cannot be told.
int TerminalColumns();

// This computer's name as the network knows it ("bench-3"); empty when it cannot be told.
std::string HostName();

// Sets a variable in the program's own environment; only before any thread exists.
void SetProgramVariable(const char* name, const std::string& value);

}  // namespace torva::cli
