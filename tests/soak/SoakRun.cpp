#include "SoakRun.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "emulator/EmulatedBus.h"
#include "fakes/ScaledClock.h"
#include "payload/McuImage.h"

namespace torva::soak {
namespace {

// The engine's waits (1.5 s before an OTA-mode device is asked, the loops' 50 and 100 ms
// polls, the pauses of stage one) run ten times faster, so that fifty whole updates fit in
// well under a minute even under ThreadSanitizer. The bus's notices keep real time, and
// the shutdown's 2.1 s wait for a loop is still 210 ms, ample for a loop that has nothing
// left to do.
constexpr double kClockFactor = 10.0;
// A control read that never answers fails after this long, as a USB control transfer times
// out; shorter than the kernel's 5 s, which would only lengthen the soak.
constexpr std::uint32_t kControlStallMs = 50;
// Stops a hung run; the longest sound run is a silent stage-one read (a 2 s timeout).
constexpr auto kRunGuard = std::chrono::seconds(60);

constexpr std::uint16_t kOldMVersion = 0x0114;
constexpr std::uint32_t kOldSVersion = 0x12200;

// The engine, with a look at the device's counters as stage two begins: everything before
// it from the press on was stage one and the OTA-mode identification.
class SoakDialog final : public CUpdateFirmwareDlg {
 public:
  SoakDialog(WindowOps& window, HidPort& hid, Clock& clock, std::function<void()> atStageTwo)
      : CUpdateFirmwareDlg(window, hid, clock), m_atStageTwo(std::move(atStageTwo)) {}

  void RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) override {
    m_atStageTwo();
    CUpdateFirmwareDlg::RunStageTwo(bytes, length);
  }

 private:
  std::function<void()> m_atStageTwo;
};

// The counters the soak reads (calls, reads, stream reports and reads, bad requests) counted
// from `before`; the others keep their totals.
emu::Counters Since(const emu::Counters& now, const emu::Counters& before) {
  emu::Counters delta = now;
  delta.sendCalls -= before.sendCalls;
  delta.readCalls -= before.readCalls;
  delta.reads -= before.reads;
  delta.streamOutputReports -= before.streamOutputReports;
  delta.streamReads -= before.streamReads;
  delta.badRequests -= before.badRequests;
  return delta;
}

// Stage one speaks only over the stream exchange; the rest is the control exchange. Of a
// run without faults, the only read that brings nothing is stage one's first, which finds no
// answer left queued: a read call, but no stream read.
CallCounts CountCalls(const emu::Counters& atStageTwo, const emu::Counters& atEnd) {
  CallCounts calls;
  const std::uint64_t unanswered = atStageTwo.readCalls - atStageTwo.reads;
  calls.stageOneCalls = atStageTwo.streamOutputReports + atStageTwo.streamReads + unanswered;
  calls.stageOneReads = atStageTwo.streamReads + unanswered;
  calls.identificationCalls = atStageTwo.sendCalls + atStageTwo.readCalls - calls.stageOneCalls;
  calls.identificationReads = atStageTwo.readCalls - calls.stageOneReads;
  calls.stageTwoCalls =
      atEnd.sendCalls + atEnd.readCalls - atStageTwo.sendCalls - atStageTwo.readCalls;
  calls.stageTwoReads = atEnd.readCalls - atStageTwo.readCalls;
  return calls;
}

class Run {
 public:
  explicit Run(const Fault& fault) {
    bus_.SetReattachDelay(fault.reattachDelay);
    emu::DeviceConfig config;
    config.mVersion = kOldMVersion;
    config.sVersion = kOldSVersion;
    config.controlReadStallMs = kControlStallMs;
    g_mVersion.store(0);
    g_sVersion.store(0);
    id_ = bus_.Plug(config);
    ApplyFault(fault, faults_);
  }

  RunResult Go(bool deviceLeaves) {
    RunResult result;
    dialog_.OnInitDialog();
    if (!PumpUntil([&] { return window_.UpdateButtonEnabled(); })) return result;
    // Numbered faults count from here: the first call after the press is stage one's.
    Device().SetFaults(faults_);
    before_ = Device().Counters();
    dialog_.OnBnClickedUpdate();
    result.reachedEnd = PumpUntil([&] {
      return !window_.MessageBoxes().empty() && dialog_.m_bStartUpdate.load() == 0 &&
             (!deviceLeaves || dialog_.m_hDevice.load() == kNoDevice);
    });
    window_.RunPostedTasks();
    dialog_.OnClose();
    Collect(result);
    return result;
  }

 private:
  emu::EmulatedDevice& Device() { return bus_.Device(id_); }

  // Carries out the UI thread's share until `condition` holds; false when the guard passed.
  bool PumpUntil(const std::function<bool()>& condition) {
    return window_.PumpUntil(condition, kRunGuard);
  }

  void Collect(RunResult& result) {
    result.boxes = window_.MessageBoxes();
    result.threadLeftRunning = dialog_.LeftThreadRunning() ||
                               dialog_.m_pMonitorThread.load() != nullptr ||
                               dialog_.m_pWorkerThread.load() != nullptr;
    result.deviceReleased = dialog_.m_hDevice.load() == kNoDevice;
    emu::EmulatedDevice& device = Device();
    result.deviceAttached = device.Attached();
    const auto image = CarriedMcuImage().bytes;
    result.flashIsImage = device.Flash() == std::vector<std::uint8_t>(image.begin(), image.end());
    result.sVersion = device.SVersion();
    result.transfer = device.LastTransfer();
    result.violations = device.Violations();
    result.counters = Since(device.Counters(), before_);
    std::lock_guard lock(atStageTwoLock_);
    result.calls = CountCalls(Since(atStageTwo_, before_), result.counters);
  }

  emu::EmulatedBus bus_;
  testing::RecordingWindow window_;
  testing::ScaledClock clock_{kClockFactor};
  emu::DeviceId id_ = 0;
  emu::Faults faults_;
  emu::Counters before_;
  std::mutex atStageTwoLock_;
  emu::Counters atStageTwo_;
  // Last: destroyed first, so its loops end before what they use goes.
  SoakDialog dialog_{window_, bus_, clock_, [this] {
                       const emu::Counters counters = Device().Counters();
                       std::lock_guard lock(atStageTwoLock_);
                       atStageTwo_ = counters;
                     }};
};

}  // namespace

// The run has a UI thread of its own, which ends with it. A thread keeps the blocks it has
// freed in a cache of its own until it ends, where the allocator's count still sees them as
// in use; a run on the caller's thread would leave its count higher by blocks that are in
// truth free.
RunResult RunWholeUpdate(const Fault& fault) {
  RunResult result;
  std::thread ui([&] {
    auto run = std::make_unique<Run>(fault);
    result = run->Go(ExpectedOutcome(fault).deviceLeaves);
    // A loop the shutdown had to leave running may still use the run: it is never freed,
    // as the updater itself never destroys its engine then.
    if (result.threadLeftRunning) run.release();
  });
  ui.join();
  return result;
}

}  // namespace torva::soak
