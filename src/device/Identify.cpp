// Placeholder until identification lands; replaced by its owner.
#include "core/UpdateFirmwareDlg.h"

namespace torva {

bool CUpdateFirmwareDlg::IdentifyDevice(int) { return false; }

}  // namespace torva
