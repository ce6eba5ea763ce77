// Placeholder until the device monitor loop lands; replaced by its owner.
#include "core/UpdateFirmwareDlg.h"

namespace torva {

unsigned CUpdateFirmwareDlg::MonitorLoop(CUpdateFirmwareDlg* dialog) {
  while (dialog->m_bMonitorRun.load()) dialog->m_clock.Sleep(100);
  dialog->m_pMonitorThread.store(nullptr);
  return 1;
}

}  // namespace torva
