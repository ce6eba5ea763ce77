#pragma once

#include <cstdint>
#include <span>

#include "FuzzedPort.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"

namespace torva::fuzz {

// The OTA transfer's rules, held against every call the host makes: a poll frame (zeros but
// its command word) opens each cycle and its answer is read at once; a servable request is
// answered with exactly the requested package bytes, their CRC-32 and the echoed sequence,
// in frames whose bytes past the request are zero, and nothing else is sent for it; a
// request too long or outside the package gets nothing, gives the idle budget back as any
// request does and counts toward the refusals since the last piece served; after a withdrawn
// start request nothing more is sent; no more idle answers follow each other than the idle
// budget bears, nor refusals without a piece served than their limit, nor any poll once
// serving has gone on longer than a device that answers takes over the package; and the run
// ends within the request limit, the idle budget, the refusal limit and that time, with the
// failure code, progress and message that its end calls for.
class StageTwoChecker final : public DeviceWatcher {
 public:
  // `clock` is the stage's, read by the checker without moving it; serving's time counts from
  // now.
  StageTwoChecker(std::span<const std::uint8_t> package, int initialProgress,
                  const testing::RecordingWindow& window, const testing::VirtualClock& clock);

  void Sent(Exchange exchange, const Report& frame, bool ok) override;
  void Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) override;
  void Withdrawn() { m_withdrawn = true; }

  // After the stage has returned. `serve` tells whether the package was due at all.
  void CheckEnd(bool serve, std::uint32_t mVersion, std::uint32_t packageVersion);

 private:
  enum class Next { kPoll, kAnswer, kFrames, kEnded };
  struct Request {
    std::uint32_t sequence = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };

  void TakeRequest(std::span<const std::uint8_t> report);
  void Idle();
  void Refused();
  void RequestServed();
  void CycleDone();
  void End(int code);
  Report ExpectedFrame(std::uint32_t index) const;
  void CheckProgress(int expected, const char* what) const;
  double ServingMs() const { return m_clock.ElapsedMs() - m_startMs; }

  std::span<const std::uint8_t> m_package;
  const testing::RecordingWindow& m_window;
  const testing::VirtualClock& m_clock;
  const double m_startMs;
  const double m_timeLimitMs;
  Next m_next = Next::kPoll;
  int m_code = 0;
  bool m_withdrawn = false;
  int m_idleBudget = 1000;
  int m_served = 0;
  int m_refusedSinceServed = 0;
  int m_idleInRow = 0;
  std::uint64_t m_calls = 0;
  Request m_request;
  std::uint32_t m_crc = 0;
  std::uint32_t m_framesDue = 0;
  std::uint32_t m_framesSent = 0;
  int m_progress = 0;
};

}  // namespace torva::fuzz
