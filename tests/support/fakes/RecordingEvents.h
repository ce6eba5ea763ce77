#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "face/MessageTexts.h"
#include "face/UpdateEvents.h"
#include "fakes/RecordingWindow.h"

namespace torva::testing {

// Keeps the engine's events in order. Safe to call from any thread.
class RecordingEvents : public UpdateEvents {
 public:
  struct ProgressCall {
    UpdateStage stage;
    std::uint64_t bytesDone;
    std::uint64_t totalBytes;
    bool operator==(const ProgressCall&) const = default;
  };
  struct Ending {
    RunOutcome outcome;
    std::string message;
    std::string cause;
  };

  void Progress(UpdateStage stage, std::uint64_t bytesDone, std::uint64_t totalBytes) override {
    std::lock_guard lock(m_lock);
    m_progress.push_back({stage, bytesDone, totalBytes});
  }
  void Finished(RunOutcome outcome, const std::string& message, const std::string& cause) override {
    std::lock_guard lock(m_lock);
    m_endings.push_back({outcome, message, cause});
  }

  std::vector<ProgressCall> ProgressCalls() const {
    std::lock_guard lock(m_lock);
    return m_progress;
  }
  std::vector<Ending> Endings() const {
    std::lock_guard lock(m_lock);
    return m_endings;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<ProgressCall> m_progress;
  std::vector<Ending> m_endings;
};

// Every message box the engine showed ended the run with the outcome its text stands for:
// only the success and the up-to-date boxes are not failures.
inline void ExpectEachBoxToldItsOutcome(const RecordingEvents& events,
                                        const RecordingWindow& window) {
  const auto boxes = window.MessageBoxes();
  const auto endings = events.Endings();
  ASSERT_EQ(endings.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::string& text = boxes[i].text;
    EXPECT_EQ(endings[i].message, text);
    const RunOutcome expected = text == kUpdateOkText   ? RunOutcome::kUpdated
                                : text == kUpToDateText ? RunOutcome::kUpToDate
                                                        : RunOutcome::kFailed;
    EXPECT_EQ(endings[i].outcome, expected) << text;
  }
}

}  // namespace torva::testing
