#include "IdentifyChecker.h"

#include "ReferenceBytes.h"
#include "payload/OtaPackage.h"

namespace torva::fuzz {
namespace {

constexpr std::uint32_t kSettleMs = 1500;
constexpr std::uint32_t kAttemptWaitMs = 10;
constexpr int kOffers = 701;
constexpr int kInfoRequests = 501;
constexpr std::uint16_t kFlashId = 0x011F;

}  // namespace

IdentifyChecker::IdentifyChecker(int mode, const Report& firstFrame)
    : m_otaMode(mode == 1),
      m_phase(m_otaMode ? Phase::kSettle : Phase::kInfo),
      m_frame(firstFrame) {}

// Starts from the last frame sent, not from zeros: an information request that follows an accepted
// offer still carries the package version in bytes 5 to 8.
Report IdentifyChecker::ExpectedFrame() const {
  Report frame = m_frame;
  const bool offer = m_phase == Phase::kOffer;
  frame[0] = 0;
  frame[1] = 0xA5, frame[2] = offer ? 0xE3 : 0xE1, frame[3] = 0x5A, frame[4] = offer ? 0x1C : 0x1E;
  if (!offer) return frame;
  const std::uint32_t version = CarriedOtaPackage().version;
  // Low byte first: version 0x00010203 goes out as 03 02 01 00.
  for (int i = 0; i < 4; ++i) frame[5 + i] = static_cast<std::uint8_t>(version >> (8 * i));
  return frame;
}

void IdentifyChecker::Sent(Exchange exchange, const Report& frame, bool ok) {
  FuzzCheck(exchange == Exchange::kControl, "identification sent over the stream exchange");
  FuzzCheck(!m_stopped, "a report sent after the stop");
  FuzzCheck(m_phase != Phase::kEnded, "a report sent after identification had to end");
  FuzzCheck(m_phase != Phase::kSettle, "a report sent before the OTA-mode device settled");
  FuzzCheck(m_next == Next::kSend, "a report sent where a wait or a read was due");
  FuzzCheck(frame == ExpectedFrame(), "an identification frame with other bytes than due");
  m_frame = frame;
  m_lastSendOk = ok;
  m_next = Next::kWait;
}

void IdentifyChecker::Slept(std::uint32_t ms) {
  if (m_phase == Phase::kSettle) {
    FuzzCheck(ms == kSettleMs, "an OTA-mode device not given its 1,500 ms first");
    m_phase = Phase::kOffer;
    return;
  }
  FuzzCheck(m_phase != Phase::kEnded, "a wait after identification had to end");
  FuzzCheck(ms == kAttemptWaitMs && m_next == Next::kWait, "a wait other than one per attempt");
  // Counting at the wait takes in attempts whose send failed; those get no read and finish here.
  ++m_attempts;
  if (m_lastSendOk) {
    m_next = Next::kRead;
    return;
  }
  AttemptOver();
}

void IdentifyChecker::Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) {
  FuzzCheck(exchange == Exchange::kControl, "identification read over the stream exchange");
  FuzzCheck(!m_stopped, "a read after the stop");
  FuzzCheck(m_phase != Phase::kEnded, "a read after identification had to end");
  FuzzCheck(m_next == Next::kRead, "a read where none was due");
  if (m_phase == Phase::kOffer) {
    if (!ok) return End(false);
    if (report[1] == 0) return AttemptOver();
    m_phase = Phase::kInfo;
    m_attempts = 0;
    m_next = Next::kSend;
    return;
  }
  if (!ok) return AttemptOver();
  if (ReferenceBe16(report, 5) != kFlashId) return End(false);
  m_versionsRead = true;
  m_sVersion = m_otaMode ? ReferenceLe32(report, 7) : ReferenceLe32(report, 13);
  m_mVersion = ReferenceBe16(report, 7);
  End(true);
}

void IdentifyChecker::AttemptOver() {
  const int limit = m_phase == Phase::kOffer ? kOffers : kInfoRequests;
  // The count already includes this attempt, so the 701st offer or the 501st request is the last.
  if (m_attempts == limit) return End(false);
  m_next = Next::kSend;
}

void IdentifyChecker::End(bool identified) {
  m_phase = Phase::kEnded;
  m_identified = identified;
}

void IdentifyChecker::CheckEnd(bool result, std::uint32_t mBefore, std::uint32_t sBefore,
                               std::uint32_t mAfter, std::uint32_t sAfter) const {
  // A stop before the deciding answer ends it unanswered, wherever it stood.
  const bool cutShort = m_stopped && m_phase != Phase::kEnded;
  FuzzCheck(m_phase == Phase::kEnded || cutShort, "identification ended where it had to go on");
  FuzzCheck(result == m_identified, "identification's result is not its first answer's");
  if (!result) {
    FuzzCheck(mAfter == mBefore && sAfter == sBefore, "versions changed by a failed check");
    return;
  }
  FuzzCheck(sAfter == m_sVersion, "the S version stored is not the answer's");
  FuzzCheck(mAfter == (m_otaMode ? mBefore : m_mVersion), "the M version stored is not due");
}

}  // namespace torva::fuzz
