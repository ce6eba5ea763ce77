// The dialog's stages: each builds the narrow context the stage runs over and hands it on.
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "update/Stages.h"

namespace torva {

DeviceLink CUpdateFirmwareDlg::Link() {
  return DeviceLink{m_hid, m_hDevice, m_outReport, m_inReport, m_clock, *this};
}

StageContext CUpdateFirmwareDlg::StageContextNow() {
  return StageContext{Link(),
                      *this,
                      m_window,
                      *m_events,
                      m_bForce,
                      m_packageVersion,
                      m_bStageTwoPending,
                      m_bStartUpdate,
                      g_mVersion,
                      g_sVersion,
                      m_stageOne};
}

void CUpdateFirmwareDlg::RunStageOne(const McuImage& image) {
  ProgramMicrocontroller(StageContextNow(), image);
}

void CUpdateFirmwareDlg::RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) {
  ServeOtaPackage(StageContextNow(), std::span<const std::uint8_t>(bytes, length));
}

}  // namespace torva
