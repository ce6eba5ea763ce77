// Both stages against the device model on the in-process emulated bus, with the carried
// payloads: exact traffic, what the device ends up holding, and the model's fault switches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "emulator/EmulatedBus.h"
#include "fakes/RecordingEvents.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"
#include "stages/StageFixtures.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A transfer that the device completes with status 0 ends in this box; a failed completion and an
// unplugged device both end in the one below. Text, caption and icon are compared together.
const MessageBoxRecord kOkBox{"Update OK,please plug out your device!", "Update",
                              MB_ICONINFORMATION};
const MessageBoxRecord kFailedBox{"Update failed,please plug out and try again!", "Update",
                                  MB_ICONERROR};

// Gives one line per violation, so a failing check names the broken rule and its detail; an empty
// list gives an empty string.
std::string Describe(const std::vector<emu::Violation>& violations) {
  std::string text;
  for (const emu::Violation& v : violations) {
    text += std::string(emu::ViolationName(v.kind)) + ": " + v.detail + "\n";
  }
  return text;
}

// The engine on an emulated bus with one TORVA-LX2, found and opened as the monitor loop
// would, before any stage runs. Waits run on a virtual clock.
class EmulatedStageTest : public ::testing::Test {
 protected:
  // Must run before either stage: it sets `id`, which Device() needs, and opens the device through
  // FindDevice(). The two versions are process-wide globals, so they are set afresh here from the
  // config; otherwise a test would start with what the previous one left in them.
  void Attach(const emu::DeviceConfig& config) {
    id = bus.Plug(config);
    ASSERT_TRUE(dialog.FindDevice());
    dialog.m_packageVersion.store(CarriedOtaPackage().version);
    dialog.SetStartAndPending(1, 0);
    g_mVersion.store(config.mVersion);
    g_sVersion.store(config.sVersion);
  }

  emu::EmulatedDevice& Device() { return bus.Device(id); }

  void RunStageOne() { dialog.RunStageOne(CarriedMcuImage()); }

  // Runs stage two on its own, with the bar set to where a full stage one leaves it: 64 of 164,
  // one step for each page. The transfer fills the other 100.
  void RunStageTwo() {
    const OtaPackage& package = CarriedOtaPackage();
    window.SetProgressRange(0, 164);
    window.SetProgressPos(64);
    dialog.RunStageTwo(package.bytes.data(), package.length);
  }

  // The dialog is built on the window, bus and clock, so they are declared before it: members are
  // constructed in this order and destroyed in reverse.
  emu::EmulatedBus bus;
  RecordingWindow window;
  VirtualClock clock{1.0};
  CUpdateFirmwareDlg dialog{window, bus, clock};
  emu::DeviceId id = 0;
};

// M 0x0114 and S 0x12200 are both behind the carried 1.15 and 1.23, so stage one programs the
// device instead of refusing it as up to date.
emu::DeviceConfig AppDevice(emu::Faults faults = {}) {
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kApplication;
  config.mVersion = 0x0114;
  config.sVersion = 0x12200;
  config.faults = faults;
  return config;
}

// Differs from AppDevice() only in its mode, so stage two can be tested without running stage one
// first.
emu::DeviceConfig OtaDevice(emu::Faults faults = {}) {
  emu::DeviceConfig config = AppDevice(faults);
  config.mode = emu::DeviceMode::kOta;
  return config;
}

TEST_F(EmulatedStageTest, StageOneProgramsEveryPageAndHandsTheDeviceOver) {
  Attach(AppDevice());
  RunStageOne();

  const emu::Counters counters = Device().Counters();
  // One version read, 9 frames for page 16's first visit (erase and 8 data frames), 64 full visits
  // of 11 frames (704), then the final version read and the hand-over: 716.
  EXPECT_EQ(counters.outputReports, 716u);
  EXPECT_EQ(counters.streamOutputReports, 716u);
  // 65 visits of 8 frames each, as page 16's data is sent twice.
  EXPECT_EQ(counters.dataFrames, 520u);
  // Every command but the hand-over is followed by one read: 2 version reads, 65 erases, 64
  // commits and 64 flash commands.
  EXPECT_EQ(counters.streamReads, 195u);
  EXPECT_EQ(counters.pagesErased, 65u);  // page 16 twice
  // One fewer than the erases, because page 16's first visit ends without a commit.
  EXPECT_EQ(counters.pagesCommitted, 64u);
  EXPECT_EQ(counters.checksumsAnswered, 64u);
  EXPECT_THAT(Device().Violations(), IsEmpty()) << Describe(Device().Violations());
  const auto image = CarriedMcuImage().bytes;
  EXPECT_EQ(Device().Flash(), std::vector<std::uint8_t>(image.begin(), image.end()));

  // The hand-over makes the device leave and come back in OTA mode, so its return is waited for,
  // ten seconds at most.
  EXPECT_TRUE(bus.WaitUntilAttached(id, emu::DeviceMode::kOta, std::chrono::seconds(10)));
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
  // M comes from the version read after programming; S keeps its old value until stage two has
  // run.
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.15  S:V1.22");
  EXPECT_EQ(window.ProgressPos(), 64);
  EXPECT_THAT(window.MessageBoxes(), IsEmpty());
}

// A run cut after sending a command leaves its answer queued on the device's interrupt IN
// pipe. The next run throws it away before its first command and programs the unit. Read as
// the first answer, it would put the run one late: a blank page's checksum reads as M 0x7BBD
// and skips the programming (a false "Update OK" once stage two has served the SoC), and the
// others fail a page.
TEST_F(EmulatedStageTest, StageOneProgramsAUnitOnWhichACutRunLeftAnAnswer) {
  for (const emu::LeftAnswer left :
       {emu::LeftAnswer::kChecksum, emu::LeftAnswer::kInformation, emu::LeftAnswer::kErase}) {
    SCOPED_TRACE(static_cast<int>(left));
    emu::EmulatedBus leftBus;
    RecordingWindow leftWindow;
    CUpdateFirmwareDlg leftDialog{leftWindow, leftBus, clock};
    const emu::DeviceId leftId = leftBus.Plug(AppDevice());
    ASSERT_TRUE(leftDialog.FindDevice());
    leftDialog.m_packageVersion.store(CarriedOtaPackage().version);
    leftDialog.SetStartAndPending(1, 0);
    g_mVersion.store(0x0114);
    g_sVersion.store(0x12200);
    emu::EmulatedDevice& device = leftBus.Device(leftId);
    ASSERT_TRUE(device.LeaveAnswer(left, 16));

    leftDialog.RunStageOne(CarriedMcuImage());

    EXPECT_EQ(device.Counters().pagesErased, 65u);
    EXPECT_EQ(device.Counters().streamReads, 1u + 195u) << "the left answer, then the run's";
    EXPECT_THAT(device.Violations(), IsEmpty()) << Describe(device.Violations());
    const auto image = CarriedMcuImage().bytes;
    EXPECT_EQ(device.Flash(), std::vector<std::uint8_t>(image.begin(), image.end()));
    EXPECT_EQ(device.MVersion(), 0x0115u);
    EXPECT_EQ(leftDialog.m_bStageTwoPending.load(), 1);
    EXPECT_THAT(leftWindow.MessageBoxes(), IsEmpty());
  }
}

TEST_F(EmulatedStageTest, StageOneStopsAtAPageWhoseChecksumDiffers) {
  emu::Faults faults;
  // Page 16's first visit asks for no checksum and pages then go in order, so page 7 gives the
  // eighth checksum answer.
  faults.checksumMismatchPage = 7;
  Attach(AppDevice(faults));
  RunStageOne();

  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Checksum error!", "Error", MB_OK}));
  EXPECT_EQ(window.ProgressPos(), 7);                    // pages 0..6 verified
  EXPECT_EQ(Device().Counters().checksumsAnswered, 8u);  // pages 0..7, then nothing more
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
  EXPECT_TRUE(Device().Attached());
}

// Every page checks out, but the microcontroller has not committed its new version: the
// device stays in application mode, not handed over, and the run says why.
TEST_F(EmulatedStageTest, StageOneKeepsADeviceThatReportsItsOldVersionFromTheHandOver) {
  emu::Faults faults;
  faults.keepMVersion = true;
  Attach(AppDevice(faults));
  RecordingEvents events;
  dialog.SetEvents(events);
  RunStageOne();

  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Firmware version error!", "Error", MB_OK}));
  ASSERT_EQ(events.Endings().size(), 1u);
  EXPECT_EQ(events.Endings()[0].cause,
            "after programming the device reports M version 0x0114, the image's is 0x0115");
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.14  S:V1.22");
  EXPECT_EQ(window.ProgressPos(), 64);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
  EXPECT_EQ(Device().Counters().streamOutputReports, 715u) << "no hand-over";
  EXPECT_TRUE(Device().Attached());
  EXPECT_EQ(Device().Mode(), emu::DeviceMode::kApplication);
}

// The sixth read answers page 0's flash (the first finds no answer left queued); when the
// device never answers it, the read ends by its time limit and the page fails.
TEST_F(EmulatedStageTest, StageOneFlashReadThatNeverAnswersFailsThePage) {
  emu::Faults faults;
  faults.silentReadAt = 6;
  Attach(AppDevice(faults));
  RunStageOne();

  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Checksum error!", "Error", MB_OK}));
  EXPECT_EQ(window.ProgressPos(), 0);
  EXPECT_EQ(window.Ops().back(), WindowCall::Op::EndWaitCursor);
}

// Calls of a run: the read that finds no answer left queued (1), the version read (2), page
// 16's first visit (2 + 8), then 14 per page, so call 158 is the third data frame of page 10.
TEST_F(EmulatedStageTest, StageOneDeviceUnpluggedMidPageEndsWithThatStepsMessage) {
  emu::Faults faults;
  faults.unplugAtCall = 158;
  Attach(AppDevice(faults));
  RunStageOne();

  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Device Rom Update error!", "Error", MB_OK}));
  EXPECT_EQ(window.ProgressPos(), 10);
  EXPECT_FALSE(Device().Attached());
  EXPECT_EQ(Device().Counters().sendCalls + Device().Counters().readCalls, 158u);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
}

TEST_F(EmulatedStageTest, StageTwoDeliversThePackageIntact) {
  Attach(OtaDevice());
  // Replaces the 0x0114 that Attach() stored, as if stage one had just programmed the device; the
  // M part of the final version text comes from it.
  g_mVersion.store(0x0115);
  RunStageTwo();

  const emu::TransferOutcome outcome = Device().LastTransfer();
  EXPECT_TRUE(outcome.Intact());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.versionCode, 0x12300u);
  // The sizes of these four entries are the four hex terms below, which with the 512-byte header
  // make 1852980 bytes.
  EXPECT_EQ(outcome.entriesOk, 4u);
  // The header and every entry; the device never asks for the zero gaps between them.
  EXPECT_EQ(outcome.bytesReceived, 512u + 0x370u + 0x12827Cu + 0x9AE48u + 0x1000u);
  EXPECT_EQ(Device().SVersion(), 0x12300u);
  EXPECT_EQ(Device().Counters().piecesRejected, 0u);
  EXPECT_THAT(Device().Violations(), IsEmpty()) << Describe(Device().Violations());
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kOkBox));
  EXPECT_EQ(window.ProgressPos(), 164);
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.15  S:V1.23");
}

TEST_F(EmulatedStageTest, StageTwoRefusesBadRequestsAndStillDeliversThePackage) {
  for (emu::BadRequest bad :
       {emu::BadRequest::kTooLong, emu::BadRequest::kPastEnd, emu::BadRequest::kWrapping}) {
    SCOPED_TRACE(static_cast<int>(bad));
    // Each case gets its own log, bus, window and dialog, so the counts below start from zero. The
    // fixture's own bus and dialog stay unused; only its clock is shared.
    LogDirectory log;
    emu::EmulatedBus badBus;
    RecordingWindow badWindow;
    CUpdateFirmwareDlg badDialog{badWindow, badBus, clock};
    emu::Faults faults;
    faults.badRequest = bad;
    const emu::DeviceId badId = badBus.Plug(OtaDevice(faults));
    ASSERT_TRUE(badDialog.FindDevice());
    badDialog.m_packageVersion.store(0x12300);
    badDialog.SetStartAndPending(1, 0);
    g_sVersion.store(0x12200);
    badDialog.RunStageTwo(CarriedOtaPackage().bytes.data(), CarriedOtaPackage().length);

    emu::EmulatedDevice& device = badBus.Device(badId);
    EXPECT_EQ(device.Counters().badRequests, 1u);
    EXPECT_TRUE(device.LastTransfer().Intact());
    EXPECT_THAT(device.Violations(), IsEmpty()) << Describe(device.Violations());
    EXPECT_THAT(badWindow.MessageBoxes(), ElementsAre(kOkBox));
    const auto lines = log.Lines();
    // One line for the one bad request: it is refused and logged once, and the transfer then goes
    // on to its normal end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "length error"), 1);
  }
}

TEST_F(EmulatedStageTest, StageTwoReportsTheDevicesFailedCompletion) {
  emu::Faults faults;
  // The whole package still arrives; only the status in the completion answer is 1, and that alone
  // must turn the result into a failure.
  faults.failCompletion = true;
  Attach(OtaDevice(faults));
  RunStageTwo();
  EXPECT_TRUE(Device().LastTransfer().finished);
  EXPECT_EQ(Device().LastTransfer().status, 1);
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kFailedBox));
  EXPECT_FALSE(window.UpdateButtonEnabled());
}

TEST_F(EmulatedStageTest, StageTwoDeviceUnpluggedMidTransferFailsAtOnce) {
  emu::Faults faults;
  faults.unplugAtCall = 5000;
  Attach(OtaDevice(faults));
  RunStageTwo();

  EXPECT_FALSE(Device().Attached());
  // Sends and reads together stop at the call that failed, so the stage neither retries nor waits
  // for a device that has gone.
  EXPECT_EQ(Device().Counters().sendCalls + Device().Counters().readCalls, 5000u);
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kFailedBox));
  EXPECT_LT(window.ProgressPos(), 164);
}

}  // namespace
}  // namespace torva::testing
