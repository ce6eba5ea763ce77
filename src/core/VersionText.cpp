/*
 * Builds the version text of the images this program carries and shows it in the file version
 * field, storing the package version in the shared state first.
 */
#include <cstdio>

#include "core/UpdateFirmwareDlg.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

constexpr char kVersionTextFormat[] = "M:V%X.%02X  S:V%X.%02X";

}  // namespace

std::string CUpdateFirmwareDlg::FormatVersionText(std::uint32_t mVersion, std::uint32_t sVersion) {
  char text[32];
  // The S version's lowest byte is not shown: 0x0102 and 0x00010203 give "M:V1.02  S:V1.02".
  std::snprintf(text, sizeof text, kVersionTextFormat, (mVersion >> 8) & 0xFFu, mVersion & 0xFFu,
                (sVersion >> 16) & 0xFFu, (sVersion >> 8) & 0xFFu);
  return text;
}

void CUpdateFirmwareDlg::ShowCarriedVersions() {
  m_packageVersion.store(CarriedOtaPackage().version);
  m_window.SetFieldText(IDC_FILE_VERSION,
                        FormatVersionText(CarriedMcuImage().mVersion, m_packageVersion.load()));
}

}  // namespace torva
