// Placeholder until stage two lands; replaced by its owner.
#include "core/UpdateFirmwareDlg.h"

namespace torva {

void CUpdateFirmwareDlg::RunStageTwo(const std::uint8_t*, std::uint32_t) {}

}  // namespace torva
