#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A program that this one starts and reads, one file for each system: fork, exec and pipes,
// or CreateProcess and anonymous pipes. --all runs a torva-update of its own for each device
// through it. A child never outlives this program unsupervised: on Linux it is sent SIGTERM
// when the thread that started it ends (so start children from a thread that lives as long
// as they run), on Windows it sits in a job that ends its processes when this program ends.
namespace torva::cli {

enum class ChildStream { kOutput, kErrors };

class ChildProgram {
 public:
  virtual ~ChildProgram() = default;

  // Blocks until bytes of `stream` come: how many were put into `into`, 0 at the stream's
  // end. Each stream is read by one thread at a time; the two may be read at once.
  virtual std::size_t Read(ChildStream stream, std::span<char> into) = 0;
  // Blocks until the program has ended: its exit status, or nullopt when it was ended by a
  // signal. Called once.
  virtual std::optional<int> Wait() = 0;
  // Asks it to stop as Ctrl+C would (SIGTERM; CTRL_BREAK_EVENT to its own process group).
  // Safe from any thread, before or after it ended.
  virtual void RequestStop() = 0;
  // Ends it at once (SIGKILL; TerminateProcess). Safe as RequestStop is.
  virtual void Kill() = 0;
};

// Starts `program` with `arguments` (argument 0 is the program itself) and pipes on its
// standard output and standard error; its standard input and environment are this
// program's. The arguments go to it one by one (on Windows in one command line, quoted so
// that the C runtime reads them back unchanged), never through a shell. nullptr, with
// `error` set, when it cannot be started.
std::unique_ptr<ChildProgram> StartChildProgram(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                std::string& error);

// This program's own executable, to start copies of it; nullopt when the system cannot tell.
std::optional<std::string> OwnProgramPath();

}  // namespace torva::cli
