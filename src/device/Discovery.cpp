// Placeholder until discovery lands; replaced by its owner.
#include "core/UpdateFirmwareDlg.h"

namespace torva {

HidHandle CUpdateFirmwareDlg::OpenHidInterface(std::uint32_t, char*) { return kNoDevice; }
bool CUpdateFirmwareDlg::FindDevice() { return false; }
bool CUpdateFirmwareDlg::RegisterHidNotifications() { return false; }
bool CUpdateFirmwareDlg::OnDeviceChange(unsigned, std::uintptr_t) { return true; }

}  // namespace torva
