#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>

#include "DialogHarness.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

using testing::DialogHarness;

constexpr std::uint32_t kWorkerPollMs = 50;

struct DispatchCase {
  const char* name;
  std::uint16_t productId;  // 0: no device attached
  std::uint8_t pending;
  int expectedStage;  // 0: nothing runs
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DispatchCase& c, std::ostream* out) {
  *out << c.name;
}

class WorkerDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(WorkerDispatchTest, RunsTheStageTheOpenDeviceCallsFor) {
  const DispatchCase& c = GetParam();
  DialogHarness h;
  h.dialog.OnInitDialog();
  HidHandle device = kNoDevice;
  if (c.productId != 0) {
    device = h.AttachIdentifiedDevice(c.productId);
    ASSERT_NE(device, kNoDevice);
  }
  h.dialog.m_bStageTwoPending.store(c.pending);

  // Only the worker sleeps for its poll interval, so the hook runs on the worker thread
  // between its sleep and its look at the request. Raising the request there fixes the poll
  // that first sees it, whatever the scheduler does with the test thread.
  std::atomic<bool> armed{false};
  std::atomic<std::uint64_t> raisedAtPoll{0};
  std::atomic<std::uint64_t> clearedAtPoll{0};
  h.clock.SetSleepHook([&](std::uint32_t ms) {
    if (ms != kWorkerPollMs || !armed.load()) return;
    const std::uint64_t poll = h.clock.SleepCount(kWorkerPollMs);
    if (raisedAtPoll.load() == 0) {
      h.dialog.m_bStartUpdate.store(1);
      raisedAtPoll.store(poll);
    } else if (clearedAtPoll.load() == 0 && h.dialog.m_bStartUpdate.load() == 0) {
      clearedAtPoll.store(poll);
    }
  });
  armed.store(true);
  ASSERT_TRUE(h.WaitFor([&] { return clearedAtPoll.load() != 0; }));
  // With a device open the monitor loop leaves the report lock alone, so the request is
  // taken up by the very poll that first sees it and is gone at the next.
  if (device != kNoDevice) {
    EXPECT_EQ(clearedAtPoll.load() - raisedAtPoll.load(), 1u);
  }

  const auto calls = h.dialog.StageCalls();
  if (c.expectedStage == 0) {
    EXPECT_TRUE(calls.empty());
  } else {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stage, c.expectedStage);
    EXPECT_EQ(calls[0].startRaised, 1) << "the request stays raised while the stage runs";
  }
  if (c.expectedStage == 1) {
    EXPECT_EQ(calls[0].image, &CarriedMcuImage());
  }
  if (c.expectedStage == 2) {
    EXPECT_EQ(calls[0].bytes, CarriedOtaPackage().bytes.data());
    EXPECT_EQ(calls[0].length, 1854464u);
  }

  h.dialog.OnClose();
  EXPECT_FALSE(h.dialog.LeftThreadRunning());
  // Both loops release the device at their end; it is closed exactly once. (The monitor
  // loop's checks that the device is still there open and close handles of their own.)
  const auto closed = h.hid.ClosedHandles();
  EXPECT_EQ(std::count(closed.begin(), closed.end(), device), device == kNoDevice ? 0 : 1);
  EXPECT_TRUE(h.hid.OpenHandles().empty());
  EXPECT_EQ(h.dialog.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(h.dialog.m_hAppDevice.load(), kNoDevice);
  EXPECT_EQ(h.dialog.m_hOtaDevice.load(), kNoDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WorkerDispatchTest,
    ::testing::Values(
        DispatchCase{"AppDevice", DialogHarness::kAppProduct, 0, 1},
        DispatchCase{"AppDeviceWithStageTwoPending", DialogHarness::kAppProduct, 1, 0},
        DispatchCase{"OtaDevice", DialogHarness::kOtaProduct, 0, 2},
        DispatchCase{"OtaDeviceWithStageTwoPending", DialogHarness::kOtaProduct, 1, 2},
        DispatchCase{"NoDevice", 0, 0, 0}, DispatchCase{"NoDeviceWithStageTwoPending", 0, 1, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(WorkerLoopTest, HoldsTheRequestWhileIdentificationHasTheReportBuffers) {
  DialogHarness h;
  h.dialog.OnInitDialog();
  ASSERT_NE(h.AttachIdentifiedDevice(DialogHarness::kAppProduct), kNoDevice);

  {
    // Stands in for the monitor thread identifying a device it has just found.
    std::lock_guard identification(h.dialog.m_reportLock);
    const std::uint64_t pollsBefore = h.clock.SleepCount(kWorkerPollMs);
    h.dialog.m_bStartUpdate.store(1);
    ASSERT_TRUE(h.WaitFor([&] { return h.clock.SleepCount(kWorkerPollMs) >= pollsBefore + 3; }));
    EXPECT_TRUE(h.dialog.StageCalls().empty());
    EXPECT_EQ(h.dialog.m_bStartUpdate.load(), 1) << "the request is held, not dropped";
  }

  ASSERT_TRUE(h.WaitFor([&] { return h.dialog.m_bStartUpdate.load() == 0; }));
  ASSERT_EQ(h.dialog.StageCalls().size(), 1u);
  EXPECT_EQ(h.dialog.StageCalls()[0].stage, 1);
  h.dialog.OnClose();
}

TEST(WorkerLoopTest, ARequestWithdrawnBeforeItIsTakenUpRunsNothing) {
  DialogHarness h;
  h.dialog.OnInitDialog();
  ASSERT_NE(h.AttachIdentifiedDevice(DialogHarness::kAppProduct), kNoDevice);
  {
    std::lock_guard identification(h.dialog.m_reportLock);
    h.dialog.m_bStartUpdate.store(1);
    const std::uint64_t pollsBefore = h.clock.SleepCount(kWorkerPollMs);
    ASSERT_TRUE(h.WaitFor([&] { return h.clock.SleepCount(kWorkerPollMs) >= pollsBefore + 2; }));
    // The removal reset drops the request while the worker waits for the buffers.
    h.dialog.SetStartAndPending(0, 0);
  }
  const std::uint64_t pollsAfter = h.clock.SleepCount(kWorkerPollMs);
  ASSERT_TRUE(h.WaitFor([&] { return h.clock.SleepCount(kWorkerPollMs) >= pollsAfter + 3; }));
  EXPECT_TRUE(h.dialog.StageCalls().empty());
  h.dialog.OnClose();
}

}  // namespace
}  // namespace torva
