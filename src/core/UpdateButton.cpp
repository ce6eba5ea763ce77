#include "core/UpdateFirmwareDlg.h"

namespace torva {

void CUpdateFirmwareDlg::OnBnClickedUpdate() {
  // A raised request means a run is asked for or under way; a press changes nothing then.
  if (m_bStartUpdate.load() != 0) return;
  m_window.SetProgressPos(0);
  // Force is sticky: only the removal reset and the next start-up clear it.
  if (m_window.IsForceRequested()) m_bForce.store(1);
  SetStartAndPending(1, 0);
}

}  // namespace torva
