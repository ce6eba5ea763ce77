#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "core/UpdaterState.h"
#include "device/HidPort.h"
#include "face/UpdateEvents.h"
#include "face/WindowOps.h"
#include "payload/McuImage.h"
#include "update/StageContext.h"

namespace torva {

// Windows' "device interface removed" event code, the one the removal handler acts on.
inline constexpr unsigned DBT_DEVICEARRIVAL = 0x8000;
inline constexpr unsigned DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The updater engine behind the main dialog: the shared state, start-up and shutdown, the
// two loops, discovery, identification and both update stages. Front ends (the Qt dialog,
// the console) implement WindowOps and drive it from their UI thread; one that reports more
// than the window shows also hands it UpdateEvents.
class CUpdateFirmwareDlg : public UpdaterState, public RunControl {
 public:
  CUpdateFirmwareDlg(WindowOps& window, HidPort& hid, Clock& clock);
  virtual ~CUpdateFirmwareDlg();
  CUpdateFirmwareDlg(const CUpdateFirmwareDlg&) = delete;
  CUpdateFirmwareDlg& operator=(const CUpdateFirmwareDlg&) = delete;

  // Where the engine tells what happens; set before OnInitDialog, kept for the engine's life.
  void SetEvents(UpdateEvents& events) { m_events = &events; }
  UpdateEvents& Events() { return *m_events; }
  // Ends the run: logs a failure's cause, shows the run's last message box, then tells the
  // events how it ended. A failure whose `cause` is not given takes the one the failed HID
  // call left (device/FailureCause.h).
  void EndRun(RunOutcome outcome, const char* text, const char* caption, unsigned type,
              std::string cause = {}) override;

  // Start-up once the window exists: title, removal notices, initial state, both loops,
  // carried versions. Returns true.
  bool OnInitDialog();
  // How the shutdown waits for each loop: the dialog's busy wait in 100 ms steps, or, for a
  // program that ends with the shutdown and should not linger, 1 ms sleeps; at most 2,100 ms
  // for each loop either way.
  enum class ShutdownWait { kSpinSteps, kPrompt };
  // Shutdown: stops both loops, waiting at most 2,100 ms for each. Safe to call twice.
  void OnClose(ShutdownWait wait = ShutdownWait::kSpinSteps);
  // True when OnClose had to leave a loop running; the engine must then never be destroyed.
  bool LeftThreadRunning() const { return m_leftThreadRunning; }
  // True from the start of the shutdown on. A stage then sends nothing more once the exchange
  // in flight has ended: the window calls no longer hold it up (they return at once, or the
  // program leaves while one waits), and it must not go on programming the device, let alone
  // hand it over to an OTA mode that nobody will serve.
  // A stop asked for outside the engine (a signal) counts as soon as `stop` is set, before
  // the front end gets round to the shutdown.
  bool Closing() const override {
    return m_closing.load() || (m_stopRequest != nullptr && m_stopRequest->load());
  }
  // Set before OnInitDialog; `stop` outlives the engine's loops. A signal handler may set it:
  // the engine only reads it.
  void ObserveStopRequest(const std::atomic<bool>& stop) { m_stopRequest = &stop; }
  // The loops' wait between polls, cut short by the shutdown.
  void PauseLoop(std::uint32_t ms) { m_clock.SleepUnless(ms, m_loopWake); }

  void OnBnClickedUpdate();
  bool OnDeviceChange(unsigned eventCode, std::uintptr_t eventData);

  void ShowCarriedVersions();
  static std::string FormatVersionText(std::uint32_t mVersion, std::uint32_t sVersion);
  void SpinWait(std::int32_t milliseconds);

  // Thread functions; each returns 1 when its loop has ended.
  static unsigned UpdateWorkerLoop(CUpdateFirmwareDlg* dialog);
  static unsigned MonitorLoop(CUpdateFirmwareDlg* dialog);

  // Device link.
  HidHandle OpenHidInterface(std::uint32_t index, char* pathBuffer);
  bool FindDevice();
  bool RegisterHidNotifications();
  // Virtual, like the stages, so that loop tests can put recording stand-ins in its place.
  // False, as for a device not identified, when the shutdown cut it short (Closing() tells).
  virtual bool IdentifyDevice(int mode);

  // Update stages (virtual so that loop tests can put recording stages in their place).
  virtual void RunStageOne(const McuImage& image);
  virtual void RunStageTwo(const std::uint8_t* bytes, std::uint32_t length);

  WindowOps& Window() { return m_window; }
  HidPort& Hid() { return m_hid; }
  Clock& Time() { return m_clock; }

 protected:
  WindowOps& m_window;
  HidPort& m_hid;
  Clock& m_clock;

 private:
  // What identification and the stages run over, built afresh for each run.
  DeviceLink Link();
  StageContext StageContextNow();

  static inline UpdateEvents s_noEvents;
  UpdateEvents* m_events = &s_noEvents;
  std::unique_ptr<std::thread> m_monitorThread;
  std::unique_ptr<std::thread> m_workerThread;
  bool m_leftThreadRunning = false;
  std::atomic<bool> m_closing{false};
  const std::atomic<bool>* m_stopRequest = nullptr;
  WakeSignal m_loopWake;
};

}  // namespace torva
