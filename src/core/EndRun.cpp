#include "core/UpdateFirmwareDlg.h"

namespace torva {

// The box first: a front end that reports the run ends its report with the outcome, after the
// message that says it.
void CUpdateFirmwareDlg::EndRun(RunOutcome outcome, const char* text, const char* caption,
                                unsigned type) {
  m_window.ShowMessageBox(text, caption, type);
  m_events->Finished(outcome, text);
}

}  // namespace torva
