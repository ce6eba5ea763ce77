#include "cli/run/StopWaker.h"

namespace torva::cli {
namespace {

// The signal is waited on in long turns; only the destructor ends a wait without a stop.
constexpr std::chrono::milliseconds kTurn{60000};

}  // namespace

// Without a signal object from the system the main thread still sees the stop flag at its
// next look.
StopWaker::StopWaker(StopSignal& stopped, UiQueue& queue) : stopped_(stopped) {
  if (!stopped_.Valid()) return;
  thread_ = std::thread([this, &queue] {
    while (!stopped_.WaitFor(kTurn)) {
    }
    if (!over_.load()) queue.Post([] {});
  });
}

StopWaker::~StopWaker() {
  if (!thread_.joinable()) return;
  over_.store(true);
  stopped_.Raise();
  thread_.join();
}

}  // namespace torva::cli
