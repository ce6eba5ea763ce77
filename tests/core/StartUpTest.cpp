/*
 * Takes the dialog through start-up, close and destruction over a fake window, port and clock, and
 * checks what each step leaves behind. Start-up fills the window, registers for removal notices
 * and sets both loops running on threads of their own. A test can therefore read the atomics while
 * the loops run, but reads the plain buffers after OnClose has ended them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DialogHarness.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

using testing::DialogHarness;
using testing::WindowCall;
using Op = WindowCall::Op;

// The start-up's own window calls, without the key reads of the monitor loop's polls.
std::vector<WindowCall> StartUpCalls(const testing::RecordingWindow& window) {
  std::vector<WindowCall> calls = window.Calls();
  // The monitor loop polls beside the test, so the number of key reads varies from run to run;
  // without them the list can be compared call by call.
  std::erase_if(calls, [](const WindowCall& call) { return call.op == Op::IsKeyDown; });
  return calls;
}

TEST(StartUpTest, SetsTitleClearsFieldsAndShowsTheCarriedVersions) {
  DialogHarness h;
  ASSERT_TRUE(h.dialog.OnInitDialog());

  const std::vector<WindowCall> calls = StartUpCalls(h.window);
  // The file version field is written twice, first cleared and then given its text, so the order
  // of the last two calls matters.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, Op::SetWindowTitle);
  EXPECT_EQ(calls[0].text, "TORVA-LX2 Updater");
  EXPECT_EQ(calls[1].controlId, IDC_DEVICE_VERSION);
  EXPECT_EQ(calls[1].text, "");
  EXPECT_EQ(calls[2].controlId, IDC_FILE_VERSION);
  EXPECT_EQ(calls[2].text, "");
  EXPECT_EQ(calls[3].controlId, IDC_FILE_VERSION);
  EXPECT_EQ(calls[3].text, "M:V1.15  S:V1.23");
  // 0x12300 holds major 1, minor 0x23 and a low byte of 00 that the text leaves out, hence
  // S:V1.23.
  EXPECT_EQ(h.dialog.m_packageVersion.load(), 0x12300u);
  EXPECT_TRUE(h.hid.Watching()) << "removal notices are registered for";
}

TEST(StartUpTest, CarriedVersionsComeFromThePayloads) {
  DialogHarness h;
  // Called without OnInitDialog, so no loop runs and the text can come from this call alone.
  h.dialog.ShowCarriedVersions();
  EXPECT_EQ(h.dialog.m_packageVersion.load(), CarriedOtaPackage().version);
  EXPECT_EQ(h.window.FieldText(IDC_FILE_VERSION),
            CUpdateFirmwareDlg::FormatVersionText(CarriedMcuImage().mVersion,
                                                  CarriedOtaPackage().version));
}

TEST(StartUpTest, ResetsTheStateAndRunsBothLoops) {
  DialogHarness h;
  // Left over as if from an earlier run: start-up must not keep any of it.
  h.dialog.m_bForce.store(1);
  h.dialog.SetStartAndPending(1, 1);
  h.dialog.m_reconnectWaits.store(7);
  // The port never gave out 0x55. If start-up kept it, the loops' release of the device at their
  // end would hand it to the port, and the check of the closed handles below would fail.
  h.dialog.m_hDevice.store(0x55);
  h.dialog.m_hAppDevice.store(0x55);
  std::strcpy(h.dialog.m_szDevicePath, "/dev/stale");
  h.dialog.m_outReport.fill(0xAA);
  h.dialog.m_inReport.fill(0xBB);
  h.dialog.m_bytesRead = 9;
  h.dialog.m_bytesWritten = 9;

  h.dialog.OnInitDialog();

  EXPECT_EQ(h.dialog.m_bMonitorRun.load(), 1);
  EXPECT_EQ(h.dialog.m_bWorkerRun.load(), 1);
  EXPECT_NE(h.dialog.m_pMonitorThread.load(), nullptr);
  EXPECT_NE(h.dialog.m_pWorkerThread.load(), nullptr);
  EXPECT_EQ(h.dialog.m_bStartUpdate.load(), 0);
  EXPECT_EQ(h.dialog.m_bStageTwoPending.load(), 0);
  EXPECT_EQ(h.dialog.m_bForce.load(), 0);
  EXPECT_EQ(h.dialog.m_reconnectWaits.load(), 0u);
  EXPECT_EQ(h.dialog.m_hAppDevice.load(), kNoDevice);
  EXPECT_EQ(h.dialog.m_hOtaDevice.load(), kNoDevice);

  h.dialog.OnClose();
  // The buffers are read only now that no loop can be using them.
  EXPECT_EQ(h.dialog.m_hDevice.load(), kNoDevice);
  EXPECT_TRUE(std::all_of(std::begin(h.dialog.m_szDevicePath), std::end(h.dialog.m_szDevicePath),
                          [](char c) { return c == 0; }));
  EXPECT_THAT(h.dialog.m_outReport, ::testing::Each(0));
  EXPECT_THAT(h.dialog.m_inReport, ::testing::Each(0));
  EXPECT_EQ(h.dialog.m_bytesRead, 0u);
  EXPECT_EQ(h.dialog.m_bytesWritten, 0u);
  EXPECT_TRUE(h.hid.ClosedHandles().empty()) << "a stale handle is not a device to close";
}

TEST(StartUpTest, DestroyingTheDialogStopsRemovalNotices) {
  testing::RecordingWindow window;
  testing::ScriptedHidPort hid;
  testing::VirtualClock clock;
  {
    // The inner scope ends the dialog's life while the port is still there to be asked.
    CUpdateFirmwareDlg dialog(window, hid, clock);
    dialog.OnInitDialog();
    ASSERT_TRUE(hid.Watching());
    dialog.OnClose();
  }
  EXPECT_FALSE(hid.Watching());
}

TEST(StartUpTest, ADialogThatNeverStartedIsDestroyedSafely) {
  testing::RecordingWindow window;
  testing::ScriptedHidPort hid;
  testing::VirtualClock clock;
  { CUpdateFirmwareDlg dialog(window, hid, clock); }
  // Without OnInitDialog there are no loops to end, and the destructor must leave window and port
  // untouched.
  EXPECT_TRUE(window.Calls().empty());
  EXPECT_TRUE(hid.ClosedHandles().empty());
}

}  // namespace
}  // namespace torva
