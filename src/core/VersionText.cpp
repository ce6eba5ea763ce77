/*
 * Formats the carried versions for the window and records the package's version in the shared
 * state.
 */
#include "face/VersionText.h"

#include "core/UpdateFirmwareDlg.h"
#include "payload/OtaPackage.h"

namespace torva {

std::string CUpdateFirmwareDlg::FormatVersionText(std::uint32_t mVersion, std::uint32_t sVersion) {
  // Without torva:: the name would find this member and call itself without end.
  return torva::FormatVersionText(mVersion, sVersion);
}

void CUpdateFirmwareDlg::ShowCarriedVersions() {
  m_packageVersion.store(CarriedOtaPackage().version);
  m_window.SetFieldText(IDC_FILE_VERSION, torva::FormatVersionText(CarriedMcuImage().mVersion,
                                                                   m_packageVersion.load()));
}

}  // namespace torva
