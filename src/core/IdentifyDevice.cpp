#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/FailureCause.h"
#include "device/Identify.h"
#include "device/IdentifyLimits.h"
#include "log/UpdateLog.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

constexpr int kOtaMode = 1;

constexpr char kAnswerReadRecord[] = "get_inputreport";
constexpr char kFlashIdErrorRecord[] = "flash id error";

// An OTA-mode device reports its S version alone; the M version stays as it was.
void StoreVersions(const InformationAnswer& answer) {
  if (answer.mVersion) g_mVersion.store(*answer.mVersion);
  g_sVersion.store(answer.sVersion);
}

}  // namespace

// The answer decides by its flash id alone. Once the program has begun to stop, no further
// exchange is made and false comes back with nothing logged or noted: the caller tells that
// from a failed identification by Closing().
bool CUpdateFirmwareDlg::IdentifyDevice(int mode) {
  const bool otaMode = mode == kOtaMode;
  const DeviceLink link = Link();
  if (otaMode) {
    // The shutdown cuts the settling wait short, as it does the loops' poll waits.
    m_clock.SleepUnless(identify::kOtaSettleMs, m_loopWake);
    if (!OfferPackageVersion(link, CarriedOtaPackage().version)) return false;
  }
  const auto answer = RequestInformation(link, otaMode);
  if (!answer) return false;
  WriteLogLine(kUpdateLogName, kAnswerReadRecord, 0);
  if (!IsExpectedFlashId(answer->flashId)) {
    WriteLogLine(kUpdateLogName, kFlashIdErrorRecord, 0);
    NoteFailureCause(FlashIdCause(answer->flashId));
    return false;
  }
  StoreVersions(*answer);
  return true;
}

}  // namespace torva
