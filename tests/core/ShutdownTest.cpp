#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "DialogHarness.h"

namespace torva {
namespace {

using testing::DialogHarness;

TEST(ShutdownTest, WithNoDeviceBothLoopsEndAndNothingIsLeftRunning) {
  DialogHarness h;
  h.dialog.OnInitDialog();

  h.dialog.OnClose();

  EXPECT_FALSE(h.dialog.LeftThreadRunning());
  EXPECT_EQ(h.dialog.m_pMonitorThread.load(), nullptr);
  EXPECT_EQ(h.dialog.m_pWorkerThread.load(), nullptr);
  EXPECT_EQ(h.dialog.m_bMonitorRun.load(), 0);
  EXPECT_EQ(h.dialog.m_bWorkerRun.load(), 0);
  EXPECT_TRUE(h.hid.ClosedHandles().empty());

  // A second close finds nothing to wait for.
  const double before = h.clock.ElapsedMs();
  h.dialog.OnClose();
  EXPECT_EQ(h.clock.ElapsedMs(), before);
  EXPECT_FALSE(h.dialog.LeftThreadRunning());
}

TEST(ShutdownTest, ClearsTheStartRequestButKeepsStageTwoPending) {
  DialogHarness h;
  h.dialog.SetStartAndPending(1, 1);
  h.dialog.OnClose();
  EXPECT_EQ(h.dialog.m_bStartUpdate.load(), 0);
  EXPECT_EQ(h.dialog.m_bStageTwoPending.load(), 1);
}

// A harness for a dialog whose worker is left running. It is never destroyed, since the
// worker can still touch the dialog and everything the dialog uses; the list that holds
// them is never freed either, so they stay reachable rather than leaked.
DialogHarness& KeptAliveHarness() {
  static auto* const kept = new std::vector<std::unique_ptr<DialogHarness>>();
  kept->push_back(std::make_unique<DialogHarness>(1.0));
  return *kept->back();
}

TEST(ShutdownTest, AStageThatDoesNotReturnIsLeftRunningAfterTheWait) {
  DialogHarness& h = KeptAliveHarness();
  h.dialog.OnInitDialog();
  const HidHandle device = h.AttachIdentifiedDevice(DialogHarness::kAppProduct);
  ASSERT_NE(device, kNoDevice);
  h.dialog.HoldStages();
  h.dialog.OnBnClickedUpdate();
  ASSERT_TRUE(h.WaitFor([&] { return h.dialog.InStage(); }));

  const double before = h.clock.ElapsedMs();
  h.dialog.OnClose();
  const double waited = h.clock.ElapsedMs() - before;

  EXPECT_TRUE(h.dialog.LeftThreadRunning());
  EXPECT_EQ(h.dialog.m_pMonitorThread.load(), nullptr) << "the monitor loop ended in time";
  EXPECT_NE(h.dialog.m_pWorkerThread.load(), nullptr);
  EXPECT_GE(waited, 2100.0) << "the worker was given its full 2,100 ms";

  // Closing again does not wait for the thread that was given up on.
  const double beforeSecondClose = h.clock.ElapsedMs();
  h.dialog.OnClose();
  EXPECT_LT(h.clock.ElapsedMs() - beforeSecondClose, 100.0);

  // What the left thread can touch is still there: let it run to its end.
  h.dialog.ReleaseStages();
  ASSERT_TRUE(h.WaitFor([&] { return h.dialog.m_pWorkerThread.load() == nullptr; }));
  EXPECT_EQ(h.dialog.m_bStartUpdate.load(), 0);
  const auto closed = h.hid.ClosedHandles();
  EXPECT_EQ(std::count(closed.begin(), closed.end(), device), 1) << "closed once";
  EXPECT_TRUE(h.hid.OpenHandles().empty());
}

// The shutdown in the middle of an OTA-mode device's settling wait, on real time: the wait is
// cut short as the loops' poll waits are, so the monitor loop ends within the shutdown's wait
// and offers nothing, instead of sleeping the 1,500 ms out and then offering to a device the
// worker loop has already let go. Should a loop be left running all the same, what it uses is
// kept alive, never freed.
TEST(ShutdownTest, CloseDuringTheOtaSettlingWaitEndsTheMonitorLoopWithoutAnOffer) {
  struct Engine {
    testing::RecordingWindow window;
    testing::ScriptedHidPort hid;
    CUpdateFirmwareDlg dialog{window, hid, SystemClock()};
  };
  auto engine = std::make_unique<Engine>();
  engine->hid.SetInterfaces(
      {{"/dev/torva-ota", DialogHarness::kVendorId, DialogHarness::kOtaProduct}});
  engine->dialog.OnInitDialog();
  // Found and open: identification begins with the settling wait in the same poll.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (engine->dialog.m_hOtaDevice.load() == kNoDevice &&
         std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(engine->dialog.m_hOtaDevice.load(), kNoDevice);

  engine->dialog.OnClose(CUpdateFirmwareDlg::ShutdownWait::kPrompt);

  const bool leftRunning = engine->dialog.LeftThreadRunning();
  EXPECT_FALSE(leftRunning);
  EXPECT_TRUE(engine->hid.SentReports().empty());
  if (leftRunning) static_cast<void>(engine.release());
}

}  // namespace
}  // namespace torva
