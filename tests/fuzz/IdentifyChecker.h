#pragma once

#include <cstdint>

#include "FuzzedPort.h"

namespace torva::fuzz {

// The identification handshake's rules, held against every call and every wait: in OTA
// mode a 1,500 ms wait, then version offers (the command word and the carried package
// version, the rest of the frame as the last one left it) until the device accepts one
// with a non-zero byte 1, at most 701, and no more after a failed read; then information
// requests (the command word alone) until one is read, at most 501. Every attempt waits
// 10 ms once. The first answer read decides by its flash id, and the versions it carries
// are stored only when that is 0x011F. Once a stop has been asked for, no further report is
// sent or read; an identification it cut short before its answer is false and stores nothing.
class IdentifyChecker final : public DeviceWatcher {
 public:
  IdentifyChecker(int mode, const Report& firstFrame);

  void Sent(Exchange exchange, const Report& frame, bool ok) override;
  void Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) override;
  void Slept(std::uint32_t ms);
  // A stop was asked for, after the call that has just returned.
  void Stopped() { m_stopped = true; }

  // After IdentifyDevice has returned `result`; the versions as they were before and now.
  void CheckEnd(bool result, std::uint32_t mBefore, std::uint32_t sBefore, std::uint32_t mAfter,
                std::uint32_t sAfter) const;

 private:
  enum class Phase { kSettle, kOffer, kInfo, kEnded };
  enum class Next { kSend, kWait, kRead };

  void AttemptOver();
  void End(bool identified);
  Report ExpectedFrame() const;

  bool m_otaMode;
  bool m_stopped = false;
  Phase m_phase;
  Next m_next = Next::kSend;
  int m_attempts = 0;
  bool m_lastSendOk = false;
  Report m_frame;  // what the output report holds
  bool m_identified = false;
  bool m_versionsRead = false;
  std::uint32_t m_mVersion = 0;
  std::uint32_t m_sVersion = 0;
};

}  // namespace torva::fuzz
