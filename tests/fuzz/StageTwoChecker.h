#pragma once

#include <cstdint>
#include <span>

#include "FuzzedPort.h"
#include "fakes/RecordingWindow.h"

namespace torva::fuzz {

// The OTA transfer's rules, held against every call the host makes: a poll frame (zeros but
// its command word) opens each cycle and its answer is read at once; a servable request is
// answered with exactly the requested package bytes, their CRC-32 and the echoed sequence,
// in frames whose bytes past the request are zero, and nothing else is sent for it; a
// request too long or outside the package gets nothing and spends the idle budget as an idle
// answer does; after a withdrawn start request nothing more is sent; no more polls follow
// each other without a piece served than the idle budget bears; and the run ends within the
// request limit and the idle budget, with the failure code, progress and message that its
// end calls for.
class StageTwoChecker final : public DeviceWatcher {
 public:
  StageTwoChecker(std::span<const std::uint8_t> package, int initialProgress,
                  const testing::RecordingWindow& window);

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
  // An idle answer or a refused request: nothing to serve.
  void Unserved();
  void RequestServed();
  void CycleDone();
  void End(int code);
  Report ExpectedFrame(std::uint32_t index) const;
  void CheckProgress(int expected, const char* what) const;

  std::span<const std::uint8_t> m_package;
  const testing::RecordingWindow& m_window;
  Next m_next = Next::kPoll;
  int m_code = 0;
  bool m_withdrawn = false;
  int m_idleBudget = 1000;
  int m_served = 0;
  int m_pollsWithoutPiece = 0;
  std::uint64_t m_calls = 0;
  Request m_request;
  std::uint32_t m_crc = 0;
  std::uint32_t m_framesDue = 0;
  std::uint32_t m_framesSent = 0;
  int m_progress = 0;
};

}  // namespace torva::fuzz
