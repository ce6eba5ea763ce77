#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/MonitorTestSupport.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Op = WindowCall::Op;

// Waits for the removal notice the bus sends from its own thread and handles it on this
// thread, which plays the UI thread.
void HandleRemovalNotice(RecordingWindow& window) {
  ASSERT_TRUE(window.WaitUntil([&] { return window.PostedTaskCount() > 0; }));
  window.RunPostedTasks();
}

// The window calls made since the last ClearCalls, without the posting of notices.
std::vector<Op> OpsBesidesPosting(const RecordingWindow& window) {
  std::vector<Op> ops = window.Ops();
  std::erase(ops, Op::PostToUiThread);
  return ops;
}

class FollowOnBusTest : public EmulatorDialogTest {
 protected:
  void SetUp() override { ASSERT_TRUE(dialog.RegisterHidNotifications()); }
};

TEST_F(FollowOnBusTest, AnotherDeviceLeavingChangesNothing) {
  const emu::DeviceId foreign = bus.PlugForeign(0x046D, 0xC52B);
  bus.PlugOtaDevice();
  ASSERT_TRUE(dialog.FindDevice());
  const HidHandle device = dialog.m_hDevice.load();
  ASSERT_NE(device, kNoDevice);
  window.ClearCalls();

  bus.Unplug(foreign);
  HandleRemovalNotice(window);

  EXPECT_EQ(dialog.m_hDevice.load(), device);
  EXPECT_EQ(dialog.m_hOtaDevice.load(), device);
  EXPECT_THAT(OpsBesidesPosting(window), IsEmpty());
  // The device is still usable through the handle.
  Report answer{};
  EXPECT_TRUE(ControlReceive(bus, device, answer));
}

TEST_F(FollowOnBusTest, HandOverKeepsTheDialogAndStageTwoStartsOnReturn) {
  const emu::DeviceId app = bus.PlugApplicationDevice();
  emu::DeviceConfig otaConfig;
  otaConfig.mode = emu::DeviceMode::kOta;
  otaConfig.sVersion = 0x12300;

  RunMonitorPolls(dialog, clock, 5, [&](int poll) {
    if (poll == 2) {
      // Stage one has handed the device over and is still returning.
      dialog.m_bStageTwoPending.store(1);
      dialog.m_bStartUpdate.store(1);
      dialog.m_bForce.store(1);
      window.ClearCalls();
      bus.Unplug(app);
      HandleRemovalNotice(window);
      EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
      EXPECT_EQ(dialog.m_hAppDevice.load(), kNoDevice);
      EXPECT_THAT(OpsBesidesPosting(window), IsEmpty());
      dialog.m_bStartUpdate.store(0);  // stage one returned
    }
    if (poll == 4) bus.Plug(otaConfig);
    if (poll == 5) {
      EXPECT_NE(dialog.m_hOtaDevice.load(), kNoDevice);
      EXPECT_EQ(dialog.m_hOtaDevice.load(), dialog.m_hDevice.load());
    }
  });

  EXPECT_EQ(dialog.m_bStartUpdate.load(), 1);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
  EXPECT_EQ(dialog.m_bForce.load(), 1);
  EXPECT_EQ(dialog.m_reconnectWaits.load(), 0u);
  // S version just read with the M version from before the hand-over.
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.14  S:V1.23");
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "TORVA-LX2 Updater");
  EXPECT_TRUE(window.UpdateButtonEnabled());
}

TEST_F(FollowOnBusTest, OtaDeviceLeavingDuringStageTwoResetsEverything) {
  const emu::DeviceId ota = bus.PlugOtaDevice();
  ASSERT_TRUE(dialog.FindDevice());
  dialog.SetStartAndPending(1, 1);
  dialog.m_bForce.store(1);
  window.SetProgressRange(0, 164);
  window.SetProgressPos(100);

  bus.Unplug(ota);
  HandleRemovalNotice(window);

  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_hOtaDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_bStartUpdate.load(), 0);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
  EXPECT_EQ(dialog.m_bForce.load(), 0);
  EXPECT_FALSE(window.UpdateButtonEnabled());
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "");
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "");
  EXPECT_EQ(window.ProgressPos(), 0);
  EXPECT_EQ(window.FieldText(IDC_FILE_VERSION), "M:V1.15  S:V1.23");
}

TEST_F(FollowOnBusTest, RemovalWhileAnotherThreadExchanges) {
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.faults.latencyMs = 1;
  const emu::DeviceId ota = bus.Plug(config);
  ASSERT_TRUE(dialog.FindDevice());

  // A stage on the worker thread: it reads the handle afresh before every call.
  std::atomic<bool> sawNoDevice{false};
  std::thread stage([&] {
    Report report{};
    PutCommandWord(report, CMD_OTA_POLL);
    for (;;) {
      const HidHandle handle = dialog.m_hDevice.load();
      const bool sent = ControlSend(bus, handle, report);
      if (handle == kNoDevice) {
        EXPECT_FALSE(sent);
        sawNoDevice.store(true);
        return;
      }
    }
  });
  ASSERT_TRUE(window.WaitUntil([&] { return bus.Device(ota).Counters().sendCalls >= 3; }));
  bus.Unplug(ota);
  HandleRemovalNotice(window);
  stage.join();

  EXPECT_TRUE(sawNoDevice.load());
  EXPECT_EQ(dialog.m_hOtaDevice.load(), kNoDevice);
}

// Whether another thread can take `lock` at this moment.
bool FreeForAnotherThread(std::mutex& lock) {
  return std::async(std::launch::async,
                    [&] {
                      if (!lock.try_lock()) return false;
                      lock.unlock();
                      return true;
                    })
      .get();
}

class ReportLockTest : public ScriptedDialogTest {
 protected:
  PollClock pollClock;
  CUpdateFirmwareDlg polled{window, port, pollClock};
};

TEST_F(ReportLockTest, HeldWhileIdentifyingAndFreeBeforeTheMessage) {
  port.SetInterfaces({{"/dev/torva-ota", kVendor, 2}});
  std::vector<bool> freeDuringIdentification;
  port.SetInputScript([&](std::uint64_t, std::span<std::uint8_t>) {
    freeDuringIdentification.push_back(FreeForAnotherThread(polled.m_reportLock));
    return false;
  });
  std::vector<bool> freeAtMessage;
  window.SetMessageBoxHook([&](const MessageBoxRecord&) {
    freeAtMessage.push_back(FreeForAnotherThread(polled.m_reportLock));
  });

  RunMonitorPolls(polled, pollClock, 1);

  EXPECT_THAT(freeDuringIdentification, ElementsAre(false));
  EXPECT_THAT(freeAtMessage, ElementsAre(true));
}

TEST_F(ReportLockTest, PollWhileAStageHoldsTheBuffersDoesNotSearch) {
  port.SetInterfaces({{"/dev/torva-ota", kVendor, 2}});
  polled.m_bStageTwoPending.store(1);
  {
    std::lock_guard stage(polled.m_reportLock);
    std::thread monitor([&] { RunMonitorPolls(polled, pollClock, 5); });
    monitor.join();
  }
  EXPECT_EQ(port.EnumerateCalls(), 0u);
  EXPECT_EQ(polled.m_reconnectWaits.load(), 0u);

  RunMonitorPolls(polled, pollClock, 1);
  EXPECT_EQ(port.EnumerateCalls(), 1u);
  EXPECT_EQ(polled.m_bStartUpdate.load(), 0) << "no answer scripted, identification fails";
}

class LoopEndTest : public ScriptedDialogTest {
 protected:
  void SetUp() override {
    port.SetInterfaces({{"/dev/torva-app", kVendor, 1}});
    ASSERT_TRUE(dialog.FindDevice());
    device = dialog.m_hDevice.load();
  }
  void ExpectReleasedOnce() {
    EXPECT_THAT(port.ClosedHandles(), ElementsAre(device));
    EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
    EXPECT_EQ(dialog.m_hAppDevice.load(), kNoDevice);
    EXPECT_EQ(dialog.m_hOtaDevice.load(), kNoDevice);
  }
  HidHandle device = kNoDevice;
};

TEST_F(LoopEndTest, MonitorLoopReleasesTheDeviceAndClearsItsThread) {
  std::thread placeholder;
  dialog.m_pMonitorThread.store(&placeholder);
  dialog.m_bMonitorRun.store(0);

  EXPECT_EQ(CUpdateFirmwareDlg::MonitorLoop(&dialog), 1u);

  ExpectReleasedOnce();
  EXPECT_EQ(dialog.m_pMonitorThread.load(), nullptr);
}

using LoopFunction = unsigned (*)(CUpdateFirmwareDlg*);

struct EndOrder {
  const char* name;
  LoopFunction first;
  LoopFunction second;
};

void PrintTo(const EndOrder& order, std::ostream* os) {
  *os << order.name;
}

class LoopEndOrderTest : public LoopEndTest, public ::testing::WithParamInterface<EndOrder> {};

TEST_P(LoopEndOrderTest, OtherEndInsideTheCloseFindsNothingLeft) {
  // The other loop ends at the worst moment: while the first one is inside the close.
  std::atomic<bool> otherRan{false};
  port.SetCloseHook([&](HidHandle) {
    if (otherRan.exchange(true)) return;
    std::thread other(GetParam().second, &dialog);
    other.join();
  });
  dialog.m_bMonitorRun.store(0);
  dialog.m_bWorkerRun.store(0);

  EXPECT_EQ(GetParam().first(&dialog), 1u);

  EXPECT_TRUE(otherRan.load());
  ExpectReleasedOnce();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LoopEndOrderTest,
    ::testing::Values(EndOrder{"MonitorFirst", &CUpdateFirmwareDlg::MonitorLoop,
                               &CUpdateFirmwareDlg::UpdateWorkerLoop},
                      EndOrder{"WorkerFirst", &CUpdateFirmwareDlg::UpdateWorkerLoop,
                               &CUpdateFirmwareDlg::MonitorLoop}),
    CaseName());

// Stages that only note what they found when they began.
class RecordingStagesDialog : public CUpdateFirmwareDlg {
 public:
  using CUpdateFirmwareDlg::CUpdateFirmwareDlg;
  void RunStageOne(const McuImage&) override { stageOneRuns.fetch_add(1); }
  void RunStageTwo(const std::uint8_t*, std::uint32_t) override {
    if (stageTwoRuns.fetch_add(1) == 0) sVersionAtStageTwo.set_value(g_sVersion.load());
  }
  std::atomic<int> stageOneRuns{0};
  std::atomic<int> stageTwoRuns{0};
  std::promise<std::uint32_t> sVersionAtStageTwo;
};

// A clock on which the user presses Update as identification begins its first wait. The
// worker loop's polls go on beside identification, as on a real machine, but cost no virtual
// time: on a virtual clock every thread's sleeps add up, and theirs would use up the time
// identification's attempts are given.
class PressAtIdentificationClock : public VirtualClock {
 public:
  void Sleep(std::uint32_t ms) override {
    CUpdateFirmwareDlg* pressed = dialog.load();
    if (ms == 1500 && pressed != nullptr) pressed->OnBnClickedUpdate();
    if (ms == kWorkerPollMs) return std::this_thread::yield();
    VirtualClock::Sleep(ms);
  }
  static constexpr std::uint32_t kWorkerPollMs = 50;
  std::atomic<CUpdateFirmwareDlg*> dialog{nullptr};
};

TEST(StartRequestTest, RaisedDuringIdentificationWaitsUntilItHasReturned) {
  GlobalsGuard globals;
  emu::EmulatedBus bus;
  RecordingWindow window;
  PressAtIdentificationClock clock;
  RecordingStagesDialog stages{window, bus, clock};
  clock.dialog.store(&stages);
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.sVersion = 0x12345;
  // Refused offers keep identification going while the worker loop polls the request.
  config.offersBeforeAccept = 50;
  bus.Plug(config);
  stages.m_bStageTwoPending.store(1);

  stages.m_bMonitorRun.store(1);
  stages.m_bWorkerRun.store(1);
  std::thread worker(&CUpdateFirmwareDlg::UpdateWorkerLoop, &stages);
  std::thread monitor(&CUpdateFirmwareDlg::MonitorLoop, &stages);
  auto started = stages.sVersionAtStageTwo.get_future();
  const bool ran = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  stages.m_bMonitorRun.store(0);
  stages.m_bWorkerRun.store(0);
  monitor.join();
  worker.join();

  ASSERT_TRUE(ran);
  // Stage two began only once the version had been read.
  EXPECT_EQ(started.get(), 0x12345u);
  EXPECT_EQ(stages.stageOneRuns.load(), 0);
}

}  // namespace
}  // namespace torva::testing
