#include <algorithm>
#include <iterator>
#include <system_error>

#include "core/UpdateFirmwareDlg.h"

namespace torva {
namespace {

constexpr char kWindowTitle[] = "TORVA-LX2 Updater";

using LoopFunction = unsigned (*)(CUpdateFirmwareDlg*);

// Starts `loop` on a thread of its own. The pointer is published before the thread exists so
// that the loop's clearing it as its last act can never be overwritten by the start-up; a
// thread that cannot be started leaves both the pointer and the owner empty.
void StartLoop(std::unique_ptr<std::thread>& owner, std::atomic<std::thread*>& pointer,
               LoopFunction loop, CUpdateFirmwareDlg* dialog) {
  auto thread = std::make_unique<std::thread>();
  pointer.store(thread.get());
  try {
    *thread = std::thread(loop, dialog);
  } catch (const std::system_error&) {
    pointer.store(nullptr);
    return;
  }
  owner = std::move(thread);
}

}  // namespace

CUpdateFirmwareDlg::CUpdateFirmwareDlg(WindowOps& window, HidPort& hid, Clock& clock)
    : m_window(window), m_hid(hid), m_clock(clock) {}

CUpdateFirmwareDlg::~CUpdateFirmwareDlg() {
  // A removal notice must not reach a dialog that is going away.
  m_hid.WatchRemovals({});
  // The front ends close the dialog first; this only catches a path that did not, since a
  // running loop would otherwise outlive the state it uses. Does nothing after OnClose.
  OnClose();
}

bool CUpdateFirmwareDlg::OnInitDialog() {
  m_window.SetWindowTitle(kWindowTitle);
  RegisterHidNotifications();

  m_bMonitorRun.store(1);
  m_bWorkerRun.store(1);
  m_hDevice.store(kNoDevice);
  m_hAppDevice.store(kNoDevice);
  m_hOtaDevice.store(kNoDevice);
  m_reconnectWaits.store(0);
  SetStartAndPending(0, 0);
  m_bForce.store(0);
  std::fill(std::begin(m_szDevicePath), std::end(m_szDevicePath), '\0');
  m_outReport.fill(0);
  m_inReport.fill(0);
  m_bytesWritten = 0;
  m_bytesRead = 0;

  StartLoop(m_monitorThread, m_pMonitorThread, &CUpdateFirmwareDlg::MonitorLoop, this);
  StartLoop(m_workerThread, m_pWorkerThread, &CUpdateFirmwareDlg::UpdateWorkerLoop, this);

  m_window.SetFieldText(IDC_DEVICE_VERSION, "");
  m_window.SetFieldText(IDC_FILE_VERSION, "");
  ShowCarriedVersions();
  return true;
}

}  // namespace torva
