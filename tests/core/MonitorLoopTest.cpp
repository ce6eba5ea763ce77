#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "engine/MonitorTestSupport.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Op = WindowCall::Op;

constexpr char kEarlierName[] = "earlier name";
constexpr char kEarlierVersion[] = "earlier version";
constexpr std::uint16_t kSwappedFlashId = 0x1F01;

struct MonitorRow {
  const char* name;
  emu::DeviceMode mode;
  bool identifies;
  bool pending;
  std::string versionField;
  std::string nameField;
  std::vector<MessageBoxRecord> boxes;
  std::vector<std::string> log;
  bool startRaised;
  std::optional<bool> updateButton;  // nullopt: never touched
};

void PrintTo(const MonitorRow& row, std::ostream* os) {
  *os << row.name;
}

class MonitorRowTest : public EmulatorDialogTest,
                       public ::testing::WithParamInterface<MonitorRow> {};

TEST_P(MonitorRowTest, ShowsTheOutcomeOfOneIdentification) {
  const MonitorRow& row = GetParam();
  LogCapture log;
  emu::DeviceConfig config;
  config.mode = row.mode;
  config.mVersion = 0x0114;
  config.sVersion = row.mode == emu::DeviceMode::kOta ? 0x12300 : 0x12200;
  if (!row.identifies) config.faults.flashId = kSwappedFlashId;
  bus.Plug(config);
  // M version as stage one left it before the hand-over.
  g_mVersion.store(0x0115);
  dialog.m_bStageTwoPending.store(row.pending ? 1 : 0);
  dialog.m_reconnectWaits.store(37);
  window.SetFieldText(IDC_DEVICE, kEarlierName);
  window.SetFieldText(IDC_DEVICE_VERSION, kEarlierVersion);
  window.ClearCalls();

  // The first poll finds and identifies; the others only wait while the device is open.
  RunMonitorPolls(dialog, clock, 3);

  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), row.versionField);
  EXPECT_EQ(window.FieldTexts(IDC_DEVICE_VERSION).size(), 1u) << "identified more than once";
  EXPECT_EQ(window.FieldText(IDC_DEVICE), row.nameField);
  EXPECT_EQ(window.MessageBoxes(), row.boxes);
  EXPECT_EQ(log.Lines(), row.log);
  EXPECT_EQ(dialog.m_bStartUpdate.load(), row.startRaised ? 1 : 0);
  EXPECT_EQ(dialog.m_reconnectWaits.load(), 0u);
  const auto ops = window.Ops();
  const auto enables = std::count(ops.begin(), ops.end(), Op::EnableUpdateButton);
  if (row.updateButton) {
    EXPECT_EQ(enables, 1);
    EXPECT_EQ(window.UpdateButtonEnabled(), *row.updateButton);
  } else {
    EXPECT_EQ(enables, 0);
  }
}

const std::vector<MessageBoxRecord> kNoBoxes;

INSTANTIATE_TEST_SUITE_P(
    Outcomes, MonitorRowTest,
    ::testing::Values(MonitorRow{"ApplicationModeIdentified",
                                 emu::DeviceMode::kApplication,
                                 true,
                                 false,
                                 "M:V1.14  S:V1.22",
                                 "TORVA-LX2 Updater",
                                 kNoBoxes,
                                 {"Start:", "get_inputreport"},
                                 false,
                                 true},
                      MonitorRow{"ApplicationModeUnknown",
                                 emu::DeviceMode::kApplication,
                                 false,
                                 false,
                                 "Unknown Device !",
                                 kEarlierName,
                                 kNoBoxes,
                                 {"Start:", "get_inputreport", "flash id error"},
                                 false,
                                 std::nullopt},
                      MonitorRow{"OtaModeWhileStageTwoPending",
                                 emu::DeviceMode::kOta,
                                 true,
                                 true,
                                 "M:V1.15  S:V1.23",
                                 kEarlierName,
                                 kNoBoxes,
                                 {"get_inputreport", "1"},
                                 true,
                                 std::nullopt},
                      MonitorRow{"OtaModeNothingPending",
                                 emu::DeviceMode::kOta,
                                 true,
                                 false,
                                 "",
                                 "Please plug out your device!",
                                 kNoBoxes,
                                 {"get_inputreport", "1"},
                                 false,
                                 std::nullopt},
                      MonitorRow{
                          "OtaModeCheckFails",
                          emu::DeviceMode::kOta,
                          false,
                          true,
                          "Check Device Fail!",
                          kEarlierName,
                          {{"Check Device Fail,please plug out and try again!", "Error", MB_OK}},
                          {"get_inputreport", "flash id error", "0"},
                          false,
                          std::nullopt}),
    CaseName());

TEST_F(EmulatorDialogTest, DeviceThatFailedStaysOpenUntilFoundAnew) {
  emu::DeviceConfig config;
  config.faults.flashId = kSwappedFlashId;
  const emu::DeviceId id = bus.PlugApplicationDevice(config);
  EXPECT_TRUE(dialog.RegisterHidNotifications());

  RunMonitorPolls(dialog, clock, 6, [&](int poll) {
    if (poll == 3) {
      EXPECT_NE(dialog.m_hDevice.load(), kNoDevice) << "a failed device stays open";
      bus.Device(id).SetFaults({});
      bus.Unplug(id);
      ASSERT_TRUE(window.WaitUntil([&] { return window.PostedTaskCount() > 0; }));
      window.RunPostedTasks();
    }
    if (poll == 4) bus.Replug(id, emu::DeviceMode::kApplication);
  });

  EXPECT_THAT(window.FieldTexts(IDC_DEVICE_VERSION),
              ElementsAre("Unknown Device !", "", "M:V1.14  S:V1.22"));
  EXPECT_TRUE(window.UpdateButtonEnabled());
}

// Counts the identifications the engine tells of.
class IdentificationCount : public UpdateEvents {
 public:
  void DeviceIdentified(const DeviceIdentity&) override { ++told; }
  std::atomic<int> told{0};
};

// A stop that comes while the OTA-mode device back from the hand-over is being given the
// version offer (it refuses every one) ends the identification with no verdict on a device
// that was never checked: no "Check Device Fail!" and its box, no record, nothing told, no
// stage two asked for; no offer is made after the one in flight, and the loop goes on to its
// end.
TEST_F(EmulatorDialogTest, StopDuringOtaModeIdentificationGivesNoVerdict) {
  LogCapture log;
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.faults.neverAcceptOffer = true;
  bus.Plug(config);
  dialog.m_bStageTwoPending.store(1);
  std::atomic<bool> stop{false};
  dialog.ObserveStopRequest(stop);
  IdentificationCount events;
  dialog.SetEvents(events);
  // Each attempt waits 10 ms once, between its offer and the offer's read.
  std::atomic<int> attemptWaits{0};
  clock.SetSleepHook([&](std::uint32_t ms) {
    if (ms == 10 && ++attemptWaits == 50) stop.store(true);
  });
  window.ClearCalls();

  EXPECT_EQ(RunMonitorPolls(dialog, clock, 2), 1u);

  EXPECT_EQ(attemptWaits.load(), 50);
  EXPECT_THAT(window.MessageBoxes(), IsEmpty());
  EXPECT_THAT(window.FieldTexts(IDC_DEVICE_VERSION), IsEmpty());
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(events.told.load(), 0);
  EXPECT_EQ(dialog.m_bStartUpdate.load(), 0);
  clock.SetSleepHook({});
}

class ReconnectLimitTest : public EmulatorDialogTest {
 protected:
  void SetUp() override {
    dialog.m_bStageTwoPending.store(1);
    window.SetMessageBoxHook(
        [this](const MessageBoxRecord&) { boxPolls.push_back(clock.Polls()); });
  }
  std::vector<int> boxPolls;
};

TEST_F(ReconnectLimitTest, MessageOnEvery602ndPollWithoutDevice) {
  RunMonitorPolls(dialog, clock, 1204, [&](int poll) {
    // Nothing else has changed while the count is still below the limit.
    if (poll == 602) {
      EXPECT_EQ(dialog.m_reconnectWaits.load(), 601u);
    }
  });

  EXPECT_THAT(boxPolls, ElementsAre(602, 1204));
  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Update failed,please plug out and try again!", "Update",
                                           MB_ICONERROR},
                          MessageBoxRecord{"Update failed,please plug out and try again!", "Update",
                                           MB_ICONERROR}));
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "Please close application!");
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "");
  EXPECT_EQ(dialog.m_reconnectWaits.load(), 0u);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
}

TEST_F(ReconnectLimitTest, DeviceFoundStartsTheCountAgain) {
  emu::DeviceId id = 0;
  EXPECT_TRUE(dialog.RegisterHidNotifications());
  RunMonitorPolls(dialog, clock, 1000, [&](int poll) {
    if (poll == 300) id = bus.PlugApplicationDevice();
    if (poll == 302) {
      // Gone again while stage two is pending: only its handles are dropped.
      bus.Unplug(id);
      ASSERT_TRUE(window.WaitUntil([&] { return window.PostedTaskCount() > 0; }));
      window.RunPostedTasks();
    }
  });

  // Poll 300 found the device; poll 302 still saw it open; counting began again at 303.
  EXPECT_THAT(boxPolls, ElementsAre(303 + 601));
}

TEST_F(ReconnectLimitTest, NoCountWhileNothingIsPending) {
  dialog.m_bStageTwoPending.store(0);
  RunMonitorPolls(dialog, clock, 700);
  EXPECT_THAT(boxPolls, IsEmpty());
  EXPECT_EQ(dialog.m_reconnectWaits.load(), 0u);
}

struct KeyRow {
  const char* name;
  std::vector<int> keysDown;
  bool deviceOpen;
  bool switchesOn;
};

void PrintTo(const KeyRow& row, std::ostream* os) {
  *os << row.name;
}

class LogSwitchTest : public EmulatorDialogTest, public ::testing::WithParamInterface<KeyRow> {};

constexpr int kRightControl = 0xA3;

TEST_P(LogSwitchTest, OnlyLeftControlWithSpaceWithoutDevice) {
  const KeyRow& row = GetParam();
  if (row.deviceOpen) bus.PlugApplicationDevice();
  RunMonitorPolls(dialog, clock, 3, [&](int poll) {
    if (poll != 2) return;
    for (int key : row.keysDown) window.SetKeyDown(key, true);
  });
  EXPECT_EQ(g_bLogEnabled.load(), row.switchesOn ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LogSwitchTest,
    ::testing::Values(KeyRow{"LeftControlAndSpace", {VK_LCONTROL, VK_SPACE}, false, true},
                      KeyRow{"RightControlAndSpace", {kRightControl, VK_SPACE}, false, false},
                      KeyRow{"LeftControlAlone", {VK_LCONTROL}, false, false},
                      KeyRow{"SpaceAlone", {VK_SPACE}, false, false},
                      KeyRow{"WhileDeviceOpen", {VK_LCONTROL, VK_SPACE}, true, false}),
    CaseName());

TEST_F(EmulatorDialogTest, LogSwitchWritesNothingUntilTheNextRecord) {
  LogCapture log;
  g_bLogEnabled.store(0);
  RunMonitorPolls(dialog, clock, 4, [&](int poll) {
    if (poll == 1) {
      window.SetKeyDown(VK_LCONTROL, true);
      window.SetKeyDown(VK_SPACE, true);
    }
    if (poll == 2) {
      EXPECT_EQ(g_bLogEnabled.load(), 1);
      EXPECT_FALSE(log.Exists());
      window.SetKeyDown(VK_LCONTROL, false);
      window.SetKeyDown(VK_SPACE, false);
    }
    if (poll == 3) bus.PlugApplicationDevice();
  });
  EXPECT_EQ(g_bLogEnabled.load(), 1);
  EXPECT_THAT(log.Lines(), ElementsAre("Start:", "get_inputreport"));
}

}  // namespace
}  // namespace torva::testing
