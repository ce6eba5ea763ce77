// A device that leaves without a removal notice: the monitor loop finds it gone at its next
// poll and hands it to the removal handler, so a lost notice costs a poll, not the update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/MonitorTestSupport.h"

namespace torva::testing {
namespace {

constexpr char kAppPath[] = "/dev/torva-app";
constexpr char kOtaPath[] = "/dev/torva-ota";

class LostNoticeTest : public ScriptedDialogTest {
 protected:
  // Opens the device as a poll that found it would; identification is not what is tested.
  void OpenDevice(const char* path, std::uint16_t product) {
    port.SetInterfaces({{path, kVendor, product}});
    ASSERT_TRUE(polled.FindDevice());
    device = polled.m_hDevice.load();
  }
  // Polls while the UI thread (this one, between polls) runs what the loop posted to it.
  void Polls(int count, const PollClock::Step& atPoll = {}) {
    RunMonitorPolls(polled, pollClock, count, [&](int poll) {
      window.RunPostedTasks();
      if (atPoll) atPoll(poll);
    });
    window.RunPostedTasks();
  }

  PollClock pollClock;
  CUpdateFirmwareDlg polled{window, port, pollClock};
  HidHandle device = kNoDevice;
};

TEST_F(LostNoticeTest, HandedOverDeviceGoneWithoutANoticeIsDroppedAndTheOtaDeviceServed) {
  OpenDevice(kAppPath, 1);
  polled.m_bStageTwoPending.store(1);  // stage one has sent the hand-over and returned
  int droppedAtPoll = 0;

  Polls(4, [&](int poll) {
    if (poll == 1) port.Remove(kAppPath);  // no notice comes
    if (droppedAtPoll == 0 && polled.m_hDevice.load() == kNoDevice) droppedAtPoll = poll;
  });

  // Removed during the first poll's wait: that poll finds the path gone, and the handler it
  // posts runs before the second poll.
  EXPECT_EQ(droppedAtPoll, 2);
  EXPECT_THAT(port.ClosedHandles(), ::testing::Contains(device));
  EXPECT_EQ(polled.m_hAppDevice.load(), kNoDevice);
  // The hand-over's own removal: the update waits on for the device in OTA mode.
  EXPECT_EQ(polled.m_bStageTwoPending.load(), 1);
  EXPECT_GT(polled.m_reconnectWaits.load(), 0u);
}

TEST_F(LostNoticeTest, OtaDeviceGoneWithoutANoticeResetsTheDialog) {
  OpenDevice(kOtaPath, 2);
  window.SetFieldText(IDC_DEVICE, "Please plug out your device!");
  window.EnableUpdateButton(true);

  Polls(2, [&](int poll) {
    if (poll == 1) port.Remove(kOtaPath);
  });

  EXPECT_EQ(polled.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "");
  EXPECT_FALSE(window.UpdateButtonEnabled());
}

TEST_F(LostNoticeTest, DeviceStillThereStaysOpenAndEachPollOpensItsPathOnce) {
  OpenDevice(kAppPath, 1);
  const auto opensBefore = port.OpenedPaths().size();
  std::set<HidHandle> openAtLastPoll;

  // The loop's end releases the device, so what stays open is looked at during the last poll.
  constexpr int kPolls = 6;
  Polls(kPolls, [&](int poll) {
    if (poll == kPolls) openAtLastPoll = port.OpenHandles();
  });

  EXPECT_EQ(openAtLastPoll, std::set<HidHandle>{device});
  EXPECT_EQ(port.OpenedPaths().size(), opensBefore + kPolls);
}

// A stage learns of a device gone by its own calls; the loop leaves the device alone meanwhile.
TEST_F(LostNoticeTest, NoCheckWhileAStageRuns) {
  OpenDevice(kAppPath, 1);
  polled.m_bStartUpdate.store(1);
  const auto opensBefore = port.OpenedPaths().size();

  HidHandle openAtLastPoll = kNoDevice;

  Polls(3, [&](int poll) {
    if (poll == 1) port.Remove(kAppPath);
    if (poll == 3) openAtLastPoll = polled.m_hDevice.load();
  });

  EXPECT_EQ(port.OpenedPaths().size(), opensBefore);
  EXPECT_EQ(openAtLastPoll, device);
}

}  // namespace
}  // namespace torva::testing
