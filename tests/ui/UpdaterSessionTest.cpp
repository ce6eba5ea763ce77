#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "log/UpdateLog.h"
#include "fakes/ScriptedHidPort.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/UpdaterSession.h"

namespace torva::ui {
namespace {

using testing::ProcessUntil;
using torva::testing::ScriptedHidPort;

constexpr char kAppPath[] = "/dev/hidraw-torva-app";
constexpr char kCarriedVersions[] = "M:V1.15  S:V1.23";

std::string TextOf(MainDialog& dialog, int id) {
  return dialog.Field(id)->text().toStdString();
}

void SendKey(QWidget& target, QEvent::Type type, int key, unsigned keysym) {
  QKeyEvent event(type, key, Qt::NoModifier, 0, keysym, 0);
  QApplication::sendEvent(&target, &event);
}

class UpdaterSessionTest : public ::testing::Test {
 protected:
  // A device in application mode, opened as discovery opens it, without the loops running.
  HidHandle OpenAppDeviceByHand() {
    hid.SetInterfaces({{kAppPath, 0x4E96, 1}});
    const HidHandle handle = hid.Open(kAppPath);
    CUpdateFirmwareDlg& engine = session.Engine();
    std::snprintf(engine.m_szDevicePath, sizeof engine.m_szDevicePath, "%s", kAppPath);
    engine.m_hAppDevice.store(handle);
    engine.m_hDevice.store(handle);
    return handle;
  }

  void ClickUpdate(Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(session.Dialog().UpdateButton(), Qt::LeftButton, modifiers);
  }

  ScriptedHidPort hid;
  UpdaterSession session{hid, SystemClock()};
};

TEST_F(UpdaterSessionTest, StartUpSetsTheTitleShowsTheCarriedVersionsAndStartsBothLoops) {
  session.Start();
  MainDialog& dialog = session.Dialog();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "TORVA-LX2 Updater");
  EXPECT_EQ(TextOf(dialog, IDC_FILE_VERSION), kCarriedVersions);
  EXPECT_EQ(TextOf(dialog, IDC_DEVICE_VERSION), "");
  EXPECT_EQ(TextOf(dialog, IDC_DEVICE), "");
  EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
  EXPECT_EQ(dialog.ProgressBar()->value(), 0);
  EXPECT_NE(session.Engine().m_pMonitorThread.load(), nullptr);
  EXPECT_NE(session.Engine().m_pWorkerThread.load(), nullptr);
  EXPECT_TRUE(hid.Watching()) << "removal notices are on";
}

struct CloseCase {
  const char* how;
  std::function<void(MainDialog&)> act;
};

// Closing stops both loops before the dialog ends, however it is closed.
TEST(UpdaterSessionClose, EveryWayOfClosingStopsBothLoops) {
  const CloseCase cases[] = {
      {"close box", [](MainDialog& d) { d.close(); }},
      {"Escape", [](MainDialog& d) { QTest::keyClick(d.Field(IDC_DEVICE), Qt::Key_Escape); }},
      {"Enter", [](MainDialog& d) { QTest::keyClick(d.Field(IDC_DEVICE), Qt::Key_Return); }},
  };
  for (const CloseCase& c : cases) {
    ScriptedHidPort hid;
    UpdaterSession session(hid, SystemClock());
    session.Start();
    QTimer::singleShot(0, &session.Dialog(), [&] { c.act(session.Dialog()); });
    session.Exec();
    const CUpdateFirmwareDlg& engine = session.Engine();
    EXPECT_FALSE(session.Dialog().isVisible()) << c.how;
    EXPECT_EQ(engine.m_bMonitorRun.load(), 0) << c.how;
    EXPECT_EQ(engine.m_bWorkerRun.load(), 0) << c.how;
    EXPECT_EQ(engine.m_pMonitorThread.load(), nullptr) << c.how;
    EXPECT_EQ(engine.m_pWorkerThread.load(), nullptr) << c.how;
    EXPECT_FALSE(session.LeftThreadRunning()) << c.how;
  }
}

// With a request raised the press changes nothing, not even with Shift held.
TEST_F(UpdaterSessionTest, UpdatePressIsIgnoredWhileARequestIsRaised) {
  MainDialog& dialog = session.Dialog();
  CUpdateFirmwareDlg& engine = session.Engine();
  dialog.show();
  dialog.UpdateButton()->setEnabled(true);
  dialog.ProgressBar()->setValue(50);
  SendKey(dialog, QEvent::KeyPress, Qt::Key_Shift, kKeysymShiftR);
  engine.SetStartAndPending(1, 1);

  ClickUpdate(Qt::ShiftModifier);
  EXPECT_EQ(dialog.ProgressBar()->value(), 50);
  EXPECT_EQ(engine.m_bForce.load(), 0);
  EXPECT_EQ(engine.m_bStageTwoPending.load(), 1);

  engine.SetStartAndPending(0, 1);
  ClickUpdate(Qt::ShiftModifier);
  EXPECT_EQ(dialog.ProgressBar()->value(), 0);
  EXPECT_EQ(engine.m_bForce.load(), 1);
  EXPECT_EQ(engine.m_bStartUpdate.load(), 1);
  EXPECT_EQ(engine.m_bStageTwoPending.load(), 0) << "a press clears a pending stage two";
}

// Right Shift forces the update; a later press without Shift keeps it forced, and only the
// device's removal, which reaches the dialog on the UI thread, clears it.
TEST_F(UpdaterSessionTest, ShiftForcesTheUpdateUntilTheDeviceIsRemoved) {
  MainDialog& dialog = session.Dialog();
  CUpdateFirmwareDlg& engine = session.Engine();
  dialog.show();
  const HidHandle device = OpenAppDeviceByHand();
  engine.RegisterHidNotifications();
  dialog.UpdateButton()->setEnabled(true);
  dialog.Field(IDC_DEVICE)->setText("TORVA-LX2 Updater");

  SendKey(dialog, QEvent::KeyPress, Qt::Key_Shift, kKeysymShiftR);
  ClickUpdate(Qt::ShiftModifier);
  EXPECT_EQ(engine.m_bForce.load(), 1);

  engine.SetStartAndPending(0, 0);  // the worker took the request up
  SendKey(dialog, QEvent::KeyRelease, Qt::Key_Shift, kKeysymShiftR);
  ClickUpdate(Qt::NoModifier);
  EXPECT_EQ(engine.m_bForce.load(), 1) << "force stays set";
  engine.SetStartAndPending(0, 0);

  hid.Remove(kAppPath);
  std::thread backend([&] { hid.NotifyRemoval(); });
  backend.join();
  EXPECT_EQ(engine.m_bForce.load(), 1)
      << "the removal is handled on the UI thread, not the backend's";
  ASSERT_TRUE(ProcessUntil([&] { return engine.m_hDevice.load() == kNoDevice; }));
  EXPECT_EQ(engine.m_bForce.load(), 0);
  EXPECT_EQ(hid.ClosedHandles(), std::vector<HidHandle>{device});
  EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
  EXPECT_EQ(TextOf(dialog, IDC_DEVICE), "");
  EXPECT_EQ(TextOf(dialog, IDC_FILE_VERSION), kCarriedVersions);
}

// The monitor loop reads Left Ctrl and Space from the keys the program's windows received, as
// the Update button reads Shift: held in the dialog they switch the log on at a poll without a
// device; still held after the user has moved to another program they count no longer.
TEST(UpdaterSessionKeys, OnlyKeysHeldInTheDialogSwitchTheLogOn) {
  struct Case {
    const char* name;
    bool leaveProgram;
    bool logOn;
  };
  const Case cases[] = {{"held in the dialog", false, true},
                        {"held on in another program", true, false}};
  for (const Case& c : cases) {
    g_bLogEnabled.store(0);
    ScriptedHidPort hid;
    UpdaterSession session(hid, SystemClock());
    MainDialog& dialog = session.Dialog();
    SendKey(dialog, QEvent::KeyPress, Qt::Key_Control, kKeysymControlL);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, 0, kKeysymSpace, 0);
    QApplication::sendEvent(&dialog, &space);
    if (c.leaveProgram) {
      QEvent leave(QEvent::ApplicationDeactivate);
      QApplication::sendEvent(qApp, &leave);
    }
    session.Start();
    // Each poll without a device looks for one first; three polls give the switch its chance.
    ProcessUntil([&] { return g_bLogEnabled.load() != 0 || hid.EnumerateCalls() >= 3; });
    EXPECT_EQ(g_bLogEnabled.load() != 0, c.logOn) << c.name;
  }
  g_bLogEnabled.store(0);
}

struct PressCase {
  const char* how;
  std::function<void(QPushButton*, Qt::KeyboardModifiers)> press;
};

// Shift with Enter or Space on the focused button forces the update as Shift with a click
// does; without Shift each of them only raises the request.
TEST(UpdaterSessionPress, ShiftForcesTheUpdateWhicheverWayTheButtonIsPressed) {
  const PressCase cases[] = {
      {"click", [](QPushButton* b, auto m) { QTest::mouseClick(b, Qt::LeftButton, m); }},
      {"Enter", [](QPushButton* b, auto m) { QTest::keyClick(b, Qt::Key_Return, m); }},
      {"keypad Enter",
       [](QPushButton* b, auto m) { QTest::keyClick(b, Qt::Key_Enter, m | Qt::KeypadModifier); }},
      {"Space", [](QPushButton* b, auto m) { QTest::keyClick(b, Qt::Key_Space, m); }},
  };
  for (const PressCase& c : cases) {
    for (const bool shift : {false, true}) {
      SCOPED_TRACE(std::string(shift ? "Shift+" : "") + c.how);
      ScriptedHidPort hid;
      UpdaterSession session(hid, SystemClock());
      MainDialog& dialog = session.Dialog();
      int shutdowns = 0;
      dialog.SetShutdownHandler([&] { ++shutdowns; });
      dialog.show();
      dialog.UpdateButton()->setEnabled(true);
      dialog.UpdateButton()->setFocus();
      c.press(dialog.UpdateButton(), shift ? Qt::ShiftModifier : Qt::NoModifier);
      const CUpdateFirmwareDlg& engine = session.Engine();
      EXPECT_EQ(engine.m_bStartUpdate.load(), 1);
      EXPECT_EQ(engine.m_bForce.load(), shift ? 1 : 0);
      EXPECT_EQ(shutdowns, 0) << "the dialog stays open";
      EXPECT_TRUE(dialog.isVisible());
    }
  }
}

struct DeviceCase {
  const char* name;
  std::vector<std::uint8_t> answer;  // the information answer from byte 1 on
  std::string deviceName;
  std::string deviceVersion;
  bool updateEnabled;
};

// The monitor thread finds and identifies a device and the dialog shows what it found.
TEST(UpdaterSessionDevice, AnIdentifiedDeviceIsShownByTheMonitorThread) {
  const DeviceCase cases[] = {
      {"application mode, flash id 0x011F",
       {0, 0, 0, 0, 0x01, 0x1F, 0x01, 0x10, 0, 0, 0, 0, 0x00, 0x22, 0x01, 0x00},
       "TORVA-LX2 Updater",
       "M:V1.10  S:V1.22",
       true},
      {"unknown flash id", {0, 0, 0, 0, 0x01, 0x20}, "", "Unknown Device !", false},
  };
  for (const DeviceCase& c : cases) {
    ScriptedHidPort hid;
    hid.SetInterfaces({{kAppPath, 0x4E96, 1}});
    hid.SetAnswer(c.answer);
    UpdaterSession session(hid, SystemClock());
    session.Start();
    MainDialog& dialog = session.Dialog();
    ASSERT_TRUE(ProcessUntil([&] { return TextOf(dialog, IDC_DEVICE_VERSION) != ""; })) << c.name;
    // The answer is complete once the version is shown; the button follows in the same poll.
    ProcessUntil([&] { return dialog.UpdateButton()->isEnabled() == c.updateEnabled; }, 1000);
    EXPECT_EQ(TextOf(dialog, IDC_DEVICE_VERSION), c.deviceVersion) << c.name;
    EXPECT_EQ(TextOf(dialog, IDC_DEVICE), c.deviceName) << c.name;
    EXPECT_EQ(dialog.UpdateButton()->isEnabled(), c.updateEnabled) << c.name;
    session.Dialog().close();
    EXPECT_FALSE(session.LeftThreadRunning()) << c.name;
  }
}

}  // namespace
}  // namespace torva::ui
