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

constexpr int kOtaMode = 1;
constexpr std::uint16_t kExpectedFlashId = 0x011F;

constexpr char kAnswerReadRecord[] = "get_inputreport";
constexpr char kFlashIdErrorRecord[] = "flash id error";

enum class Exchange { SendFailed, ReadFailed, Answered };

// The attempts of one loop: at most `count`, and none after the first that would start once
// the time those attempts take on a device that answers at once has passed. The first always
// starts: a thread held up before it (a loaded machine) has not yet asked the device at all.
class Attempts {
 public:
  Attempts(Clock& clock, std::uint32_t count)
      : m_clock(clock), m_left(count), m_timeMs(AttemptTimeMs(count)), m_start(clock.TickCount()) {}

  // Whether another attempt may start now.
  bool Next() {
    if (m_left == 0) return false;
    --m_left;
    if (!m_started) {
      m_started = true;
      return true;
    }
    // Unsigned difference: right across the tick count's wrap.
    return m_clock.TickCount() - m_start < m_timeMs;
  }

 private:
  Clock& m_clock;
  std::uint32_t m_left;
  const std::uint32_t m_timeMs;
  const std::uint32_t m_start;
  bool m_started = false;
};

// One attempt of the control exchange on the device open now, with the attempt's one wait.
Exchange ExchangeOnce(UpdaterState& state, HidPort& hid, Clock& clock) {
  if (!ControlSend(hid, state.m_hDevice.load(), state.m_outReport)) {
    clock.Sleep(kAttemptWaitMs);
    return Exchange::SendFailed;
  }
  clock.Sleep(kAttemptWaitMs);
  if (!ControlReceive(hid, state.m_hDevice.load(), state.m_inReport)) return Exchange::ReadFailed;
  return Exchange::Answered;
}

// Announces the carried package version until the device accepts it with a non-zero byte 1.
// A read that fails after a sent offer means the device is not listening: no more attempts.
bool OfferPackageVersion(UpdaterState& state, HidPort& hid, Clock& clock) {
  for (Attempts attempts(clock, identify::kOfferAttempts); attempts.Next();) {
    PutVersionOffer(state.m_outReport, CarriedOtaPackage().version);
    switch (ExchangeOnce(state, hid, clock)) {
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
    if (ExchangeOnce(state, hid, clock) != Exchange::Answered) continue;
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
