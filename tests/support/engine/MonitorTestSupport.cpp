#include "engine/MonitorTestSupport.h"

namespace torva::testing {

unsigned RunMonitorPolls(CUpdateFirmwareDlg& dialog, PollClock& clock, int polls,
                         const PollClock::Step& atPoll) {
  clock.SetStep([&](int poll) {
    if (atPoll) atPoll(poll);
    // The flag is read after the poll, so the poll under way still runs in full.
    if (poll == polls) dialog.m_bMonitorRun.store(0);
  });
  dialog.m_bMonitorRun.store(1);
  const unsigned result = CUpdateFirmwareDlg::MonitorLoop(&dialog);
  clock.SetStep({});
  return result;
}

}  // namespace torva::testing
