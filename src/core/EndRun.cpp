#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/FailureCause.h"
#include "log/UpdateLog.h"
#include "log/UpdateLogStream.h"

namespace torva {
namespace {

constexpr char kCauseRecord[] = "cause: ";

// Into stage two's stream while it is open, so the line follows the records it buffers.
void LogCause(const std::string& cause) {
  if (g_bLogEnabled.load() == 0) return;
  if (g_logStream.IsOpen()) {
    g_logStream.Write(kCauseRecord + cause + '\n');
  } else {
    WriteLogLine(kUpdateLogName, kCauseRecord + cause, 0);
  }
}

}  // namespace

// The box first: a front end that reports the run ends its report with the outcome, after the
// message that says it.
void CUpdateFirmwareDlg::EndRun(RunOutcome outcome, const char* text, const char* caption,
                                unsigned type, std::string cause) {
  if (outcome == RunOutcome::kFailed && cause.empty()) cause = TakeFailureCause();
  if (!cause.empty()) LogCause(cause);
  m_window.ShowMessageBox(text, caption, type);
  m_events->Finished(outcome, text, cause);
}

}  // namespace torva
