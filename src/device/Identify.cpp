#include "device/Identify.h"

#include <cstdio>

#include "device/Frames.h"
#include "device/IdentifyLimits.h"

namespace torva {

namespace {

using identify::AttemptTimeMs;
using identify::kAttemptWaitMs;
using identify::kPromptTransferMs;

constexpr std::uint16_t kExpectedFlashId = 0x011F;

enum class Exchange { SendFailed, ReadFailed, Answered, Stopped };

// The attempts of one loop: at most `count`, and none after the first once the loop's
// charges have reached the time of its waits (IdentifyLimits.h). An attempt whose transfers
// all returned promptly is charged its wait alone, so the time a device takes to answer
// within that bound costs it no attempt; any other attempt is charged all the time it took.
// The first always starts: a thread held up before it (a loaded machine) has not yet asked
// the device at all. None starts once the program has begun to stop.
class Attempts {
 public:
  Attempts(const DeviceLink& link, std::uint32_t count)
      : m_clock(link.clock), m_stop(link.stop), m_left(count), m_timeMs(AttemptTimeMs(count)) {}

  // Ends the attempt under way, if any, and tells whether another may start now.
  bool Next() {
    const std::uint32_t now = m_clock.TickCount();
    if (m_started) Charge(now);
    if (m_left == 0 || Stopping()) return false;
    if (m_started && m_chargedMs >= m_timeMs) return false;
    --m_left;
    m_started = true;
    m_attemptStart = now;
    m_prompt = true;
    return true;
  }

  // Makes one transfer of the attempt under way and times it.
  template <class Transfer>
  bool Make(Transfer transfer) {
    const std::uint32_t start = m_clock.TickCount();
    const bool done = transfer();
    // Unsigned differences: right across the tick count's wrap.
    if (m_clock.TickCount() - start > kPromptTransferMs) m_prompt = false;
    return done;
  }

  void Wait() { m_clock.Sleep(kAttemptWaitMs); }

  bool Stopping() const { return m_stop.Closing(); }

 private:
  // Charges the attempt that began at m_attemptStart. One tick read both ends an attempt and
  // begins the next, so slow attempts in a row are charged exactly the time they took.
  void Charge(std::uint32_t now) {
    m_chargedMs += m_prompt ? kAttemptWaitMs : now - m_attemptStart;
  }

  Clock& m_clock;
  const StopQuery& m_stop;
  std::uint32_t m_left;
  const std::uint32_t m_timeMs;
  std::uint64_t m_chargedMs = 0;
  std::uint32_t m_attemptStart = 0;
  bool m_started = false;
  bool m_prompt = true;
};

// One attempt of the control exchange on the device open now, with the attempt's one wait.
// A stop seen after the send leaves the read unmade: the transfer in flight was the last.
Exchange ExchangeOnce(const DeviceLink& link, Attempts& attempts) {
  if (!attempts.Make([&] { return ControlSend(link.hid, link.device.load(), link.out); })) {
    attempts.Wait();
    return Exchange::SendFailed;
  }
  attempts.Wait();
  if (attempts.Stopping()) return Exchange::Stopped;
  if (!attempts.Make([&] { return ControlReceive(link.hid, link.device.load(), link.in); }))
    return Exchange::ReadFailed;
  return Exchange::Answered;
}

}  // namespace

bool IsExpectedFlashId(std::uint16_t flashId) {
  return flashId == kExpectedFlashId;
}

std::string FlashIdCause(std::uint16_t flashId) {
  char text[64];
  std::snprintf(text, sizeof text, "the device answered flash id 0x%04x, not 0x%04x", flashId,
                kExpectedFlashId);
  return text;
}

bool OfferPackageVersion(const DeviceLink& link, std::uint32_t packageVersion) {
  for (Attempts attempts(link, identify::kOfferAttempts); attempts.Next();) {
    PutVersionOffer(link.out, packageVersion);
    switch (ExchangeOnce(link, attempts)) {
      case Exchange::SendFailed:
        continue;
      case Exchange::ReadFailed:
      case Exchange::Stopped:
        return false;
      case Exchange::Answered:
        if (IsOfferAccepted(link.in)) return true;
        continue;
    }
  }
  return false;
}

std::optional<InformationAnswer> RequestInformation(const DeviceLink& link, bool otaMode) {
  for (Attempts attempts(link, identify::kInfoAttempts); attempts.Next();) {
    // Bytes 5.. keep what the previous frame left, the offered version included.
    PutCommandWord(link.out, CMD_GET_INFO);
    if (ExchangeOnce(link, attempts) != Exchange::Answered) continue;
    InformationAnswer answer;
    answer.flashId = FlashIdOf(link.in);
    if (!otaMode) answer.mVersion = MVersionOf(link.in);
    answer.sVersion = SVersionOf(link.in, otaMode);
    return answer;
  }
  return std::nullopt;
}

}  // namespace torva
