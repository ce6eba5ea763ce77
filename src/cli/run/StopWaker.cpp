#include "cli/run/StopWaker.h"

namespace torva::cli {
namespace {

// The signal is waited on in long turns; only the destructor ends a wait without a stop.
constexpr std::chrono::milliseconds kTurn{60000};

}  // namespace

// Without a signal object from the system whoever looks at the stop flag still sees it at
// their next look.
StopWaker::StopWaker(StopSignal& stopped, std::function<void()> onStop)
    : stopped_(stopped), onStop_(std::move(onStop)) {
  if (!stopped_.Valid()) return;
  thread_ = std::thread([this] { Watch(); });
}

StopWaker::~StopWaker() {
  if (!thread_.joinable()) return;
  over_.store(true);
  stopped_.Raise();
  thread_.join();
}

// The signal is taken down before `onStop` is called, so that a request coming meanwhile
// raises it again. The destructor marks the end before it raises the signal, so an end whose
// raise the take-down swallowed is seen just after it.
void StopWaker::Watch() {
  while (!over_.load()) {
    if (!stopped_.WaitFor(kTurn) || over_.load()) continue;
    stopped_.Clear();
    if (over_.load()) return;
    onStop_();
  }
}

}  // namespace torva::cli
