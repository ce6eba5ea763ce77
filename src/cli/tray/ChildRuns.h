#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/tray/ChildProgram.h"

namespace torva::cli {

// Something one of the programs did: a line on its standard output or error (without the
// line end), or its end with its exit status (nullopt: ended by a signal).
struct ChildEvent {
  enum class Kind { kOutputLine, kErrorLine, kEnded };
  std::size_t index = 0;
  Kind kind = Kind::kEnded;
  std::string text;
  std::optional<int> exitStatus;
};

// How long each program may run before it is asked to stop, and how long it then has to end
// before it is ended by force.
struct ChildLimits {
  std::chrono::milliseconds deadline;
  std::chrono::milliseconds grace;
};

// Programs started side by side and read on threads of their own, one for each stream, so
// that a program that writes a lot never waits for another; what they do comes to one thread
// through Next, in the order it happened for each program, its end last.
class ChildRuns {
 public:
  explicit ChildRuns(ChildLimits limits) : limits_(limits) {}
  // Ends the programs still running and waits for the threads.
  ~ChildRuns();
  ChildRuns(const ChildRuns&) = delete;
  ChildRuns& operator=(const ChildRuns&) = delete;

  // Starts a program whose events carry `index`; false, with `error`, when it cannot start.
  bool Start(std::size_t index, const std::string& program,
             const std::vector<std::string>& arguments, std::string& error);
  // The next event; nullopt when none came within `wait`, or at once after an Interrupt.
  std::optional<ChildEvent> Next(std::chrono::milliseconds wait);
  // Ends the wait of Next under way, or the next one's if none is, so that its caller looks
  // at a stop request at once rather than at its next event. Safe from any thread.
  void Interrupt();
  // Passes a stop on (`stopAll`) and holds each program to its deadline: a program asked to
  // stop, as Ctrl+C would, by either, is ended by force once the grace has passed. Called
  // between calls of Next, by the same thread.
  void Supervise(bool stopAll);
  // Lets go of the program at `index` once its end has come through Next, so that a station
  // that starts programs all day holds only those still running.
  void Forget(std::size_t index);

 private:
  using Clock = std::chrono::steady_clock;
  struct Child {
    std::unique_ptr<ChildProgram> program;
    Clock::time_point started;
    std::optional<Clock::time_point> stopAsked;
    bool killed = false;
    std::thread reader;
  };

  void ReadLines(std::size_t index, ChildProgram& child, ChildStream stream);
  void Post(ChildEvent event);

  const ChildLimits limits_;
  std::map<std::size_t, Child> children_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<ChildEvent> events_;
  bool interrupted_ = false;
};

}  // namespace torva::cli
