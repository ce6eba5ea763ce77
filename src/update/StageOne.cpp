// Placeholder until stage one lands; replaced by its owner.
#include "core/UpdateFirmwareDlg.h"

namespace torva {

void CUpdateFirmwareDlg::RunStageOne(const McuImage&) {}

}  // namespace torva
