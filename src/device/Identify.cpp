#include <cstdio>
#include <string>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/FailureCause.h"
#include "device/Frames.h"
#include "device/IdentifyLimits.h"
#include "log/UpdateLog.h"
#include "payload/OtaPackage.h"

namespace torva {

namespace {

using identify::AttemptTimeMs;
using identify::kAttemptWaitMs;
using identify::kPromptTransferMs;

constexpr int kOtaMode = 1;
constexpr std::uint16_t kExpectedFlashId = 0x011F;

constexpr char kAnswerReadRecord[] = "get_inputreport";
constexpr char kFlashIdErrorRecord[] = "flash id error";

enum class Exchange { SendFailed, ReadFailed, Answered };

// The attempts of one loop: at most `count`, and none after the first once the loop's
// charges have reached the time of its waits (IdentifyLimits.h). An attempt whose transfers
// all returned promptly is charged its wait alone, so the time a device takes to answer
// within that bound costs it no attempt; any other attempt is charged all the time it took.
// The first always starts: a thread held up before it (a loaded machine) has not yet asked
// the device at all.
class Attempts {
 public:
  Attempts(Clock& clock, std::uint32_t count)
      : m_clock(clock), m_left(count), m_timeMs(AttemptTimeMs(count)) {}

  // Ends the attempt under way, if any, and tells whether another may start now.
  bool Next() {
    const std::uint32_t now = m_clock.TickCount();
    if (m_started) Charge(now);
    if (m_left == 0) return false;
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

 private:
  // Charges the attempt that began at m_attemptStart. One tick read both ends an attempt and
  // begins the next, so slow attempts in a row are charged exactly the time they took.
  void Charge(std::uint32_t now) {
    m_chargedMs += m_prompt ? kAttemptWaitMs : now - m_attemptStart;
  }

  Clock& m_clock;
  std::uint32_t m_left;
  const std::uint32_t m_timeMs;
  std::uint64_t m_chargedMs = 0;
  std::uint32_t m_attemptStart = 0;
  bool m_started = false;
  bool m_prompt = true;
};

// One attempt of the control exchange on the device open now, with the attempt's one wait.
Exchange ExchangeOnce(UpdaterState& state, HidPort& hid, Attempts& attempts) {
  if (!attempts.Make([&] { return ControlSend(hid, state.m_hDevice.load(), state.m_outReport); })) {
    attempts.Wait();
    return Exchange::SendFailed;
  }
  attempts.Wait();
  if (!attempts.Make([&] { return ControlReceive(hid, state.m_hDevice.load(), state.m_inReport); }))
    return Exchange::ReadFailed;
  return Exchange::Answered;
}

// Announces the carried package version until the device accepts it with a non-zero byte 1.
// A read that fails after a sent offer means the device is not listening: no more attempts.
bool OfferPackageVersion(UpdaterState& state, HidPort& hid, Clock& clock) {
  for (Attempts attempts(clock, identify::kOfferAttempts); attempts.Next();) {
    PutVersionOffer(state.m_outReport, CarriedOtaPackage().version);
    switch (ExchangeOnce(state, hid, attempts)) {
      case Exchange::SendFailed:
        continue;
      case Exchange::ReadFailed:
        return false;
      case Exchange::Answered:
        if (IsOfferAccepted(state.m_inReport)) return true;
        continue;
    }
  }
  return false;
}

// An OTA-mode device reports its S version alone; the M version stays as it was.
void StoreVersions(const Report& answer, bool otaMode) {
  if (!otaMode) g_mVersion.store(MVersionOf(answer));
  g_sVersion.store(SVersionOf(answer, otaMode));
}

std::string FlashIdCause(std::uint16_t flashId) {
  char text[64];
  std::snprintf(text, sizeof text, "the device answered flash id 0x%04x, not 0x%04x", flashId,
                kExpectedFlashId);
  return text;
}

// Asks for the device's information; the first answer read decides, by its flash id alone.
bool RequestInformation(UpdaterState& state, HidPort& hid, Clock& clock, bool otaMode) {
  for (Attempts attempts(clock, identify::kInfoAttempts); attempts.Next();) {
    // Bytes 5.. keep what the previous frame left, the offered version included.
    PutCommandWord(state.m_outReport, CMD_GET_INFO);
    if (ExchangeOnce(state, hid, attempts) != Exchange::Answered) continue;
    WriteLogLine(kUpdateLogName, kAnswerReadRecord, 0);
    if (const std::uint16_t flashId = FlashIdOf(state.m_inReport); flashId != kExpectedFlashId) {
      WriteLogLine(kUpdateLogName, kFlashIdErrorRecord, 0);
      NoteFailureCause(FlashIdCause(flashId));
      return false;
    }
    StoreVersions(state.m_inReport, otaMode);
    return true;
  }
  return false;
}

}  // namespace

bool CUpdateFirmwareDlg::IdentifyDevice(int mode) {
  const bool otaMode = mode == kOtaMode;
  if (otaMode) {
    m_clock.Sleep(identify::kOtaSettleMs);
    if (!OfferPackageVersion(*this, m_hid, m_clock)) return false;
  }
  return RequestInformation(*this, m_hid, m_clock, otaMode);
}

}  // namespace torva
