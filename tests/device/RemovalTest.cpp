#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/DeviceTestSupport.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kAppPath[] = "/dev/torva-app";
constexpr char kOtaPath[] = "/dev/torva-ota";
// The S part agrees with the package version 0x12300 that the full reset must restore: its digits
// 1 and 23 read as V1.23.
constexpr char kCarriedVersionText[] = "M:V1.15  S:V1.23";

// The order start, pending, force matters, because the tests fill it by position: {1, 0, 1} is
// started, nothing pending, forced.
struct Flags {
  std::uint8_t start;
  std::uint8_t pending;
  std::uint8_t force;
  bool operator==(const Flags&) const = default;
};

class RemovalTest : public ScriptedDialogTest {
 protected:
  // Attaches one device in the given mode and finds it, as the monitor loop would.
  HidHandle Attach(std::uint16_t productId) {
    const char* path = productId == 1 ? kAppPath : kOtaPath;
    port.SetInterfaces({{path, kVendor, productId}});
    EXPECT_TRUE(dialog.FindDevice());
    // FindDevice may have written to the window; clearing the record lets a test demand that the
    // notice itself caused no calls.
    window.ClearCalls();
    return dialog.m_hDevice.load();
  }
  void SetFlags(Flags flags) {
    dialog.SetStartAndPending(flags.start, flags.pending);
    dialog.m_bForce.store(flags.force);
  }
  Flags GetFlags() const {
    return {dialog.m_bStartUpdate.load(), dialog.m_bStageTwoPending.load(), dialog.m_bForce.load()};
  }
  // Records the shared handles at the moment the port closes a device.
  void WatchCloses() {
    // The hook adds one entry for each close, in the order device, application, OTA, so a test
    // sees both how often the port closed and what other threads could still have loaded at that
    // moment.
    port.SetCloseHook([this](HidHandle) {
      handlesAtClose.push_back(
          {dialog.m_hDevice.load(), dialog.m_hAppDevice.load(), dialog.m_hOtaDevice.load()});
    });
  }
  std::vector<std::array<HidHandle, 3>> handlesAtClose;
};

TEST_F(RemovalTest, OtherNoticesAndNoticesWithoutADeviceChangeNothing) {
  // An arrival, even while the open device is already gone, is not looked at.
  const HidHandle device = Attach(1);
  // With the path gone, a handler that looked would find the device missing, so an unchanged
  // handle proves that an arrival skips the check.
  port.Remove(kAppPath);
  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEARRIVAL, 0));
  EXPECT_EQ(dialog.m_hDevice.load(), device);

  // A removal with no device open does not even test a path.
  dialog.m_hDevice.store(kNoDevice);
  dialog.m_hAppDevice.store(kNoDevice);
  // Testing a path means opening it, so an unchanged number of opens shows that no test took
  // place.
  const auto opensBefore = port.OpenedPaths().size();
  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));
  EXPECT_EQ(port.OpenedPaths().size(), opensBefore);
  EXPECT_THAT(window.Calls(), IsEmpty());
  // The dialog's handles were cleared by hand above, so nothing else closes this one.
  port.Close(device);
}

TEST_F(RemovalTest, RemovalOfAnotherDeviceChangesNothing) {
  const HidHandle device = Attach(2);
  SetFlags({1, 1, 1});

  // The interface is still listed, so opening its path succeeds and the dialog keeps the device
  // with all its flags.
  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));

  EXPECT_EQ(dialog.m_hDevice.load(), device);
  EXPECT_EQ(dialog.m_hOtaDevice.load(), device);
  EXPECT_EQ(GetFlags(), (Flags{1, 1, 1}));
  EXPECT_THAT(window.Calls(), IsEmpty());
  // The path was tested by opening it, and the test handle did not stay open.
  EXPECT_THAT(port.OpenedPaths(), ElementsAre(kOtaPath, kOtaPath));
  EXPECT_EQ(port.OpenHandles(), std::set<HidHandle>{device});
}

TEST_F(RemovalTest, AfterTheHandOverOnlyTheHandlesGo) {
  const HidHandle device = Attach(1);
  // An application-mode device with stage two pending is expected to leave and return in OTA mode,
  // so the flags must outlive the removal. The same device with nothing pending gets the full
  // reset below.
  SetFlags({1, 1, 1});
  WatchCloses();
  port.Remove(kAppPath);

  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));

  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_hAppDevice.load(), kNoDevice);
  EXPECT_THAT(port.ClosedHandles(), ElementsAre(device));
  EXPECT_EQ(GetFlags(), (Flags{1, 1, 1}));
  EXPECT_THAT(window.Calls(), IsEmpty());
  EXPECT_EQ(DevicePath(dialog), kAppPath);
  // Nobody could pick the handle up any more when it was closed.
  EXPECT_THAT(handlesAtClose,
              ElementsAre(std::array<HidHandle, 3>{kNoDevice, kNoDevice, kNoDevice}));
}

struct ResetCase {
  const char* name;
  std::uint16_t productId;
  Flags flags;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class FullResetTest : public RemovalTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(FullResetTest, ResetsStateAndDialog) {
  const HidHandle device = Attach(GetParam().productId);
  SetFlags(GetParam().flags);
  // Each field starts with a value that differs from the one expected after the reset, so a step
  // that was left out shows up.
  window.SetFieldText(IDC_DEVICE, "TORVA-LX2 Updater");
  window.SetFieldText(IDC_DEVICE_VERSION, "M:V1.14  S:V1.22");
  window.SetFieldText(IDC_FILE_VERSION, "something else");
  window.EnableUpdateButton(true);
  window.SetProgressRange(0, 164);
  window.SetProgressPos(90);
  dialog.m_packageVersion.store(0);
  WatchCloses();
  port.Remove(GetParam().productId == 1 ? kAppPath : kOtaPath);

  EXPECT_TRUE(dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));

  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_hAppDevice.load(), kNoDevice);
  EXPECT_EQ(dialog.m_hOtaDevice.load(), kNoDevice);
  EXPECT_THAT(port.ClosedHandles(), ElementsAre(device));
  EXPECT_THAT(handlesAtClose,
              ElementsAre(std::array<HidHandle, 3>{kNoDevice, kNoDevice, kNoDevice}));
  EXPECT_EQ(GetFlags(), (Flags{0, 0, 0}));
  EXPECT_FALSE(window.UpdateButtonEnabled());
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "");
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "");
  EXPECT_EQ(window.ProgressPos(), 0);
  // The file version is not emptied like the device fields: it goes back to the version of the
  // carried package.
  EXPECT_EQ(window.FieldText(IDC_FILE_VERSION), kCarriedVersionText);
  EXPECT_EQ(dialog.m_packageVersion.load(), 0x12300u);
}

INSTANTIATE_TEST_SUITE_P(Removals, FullResetTest,
                         ::testing::Values(ResetCase{"OtaModeDuringStageTwo", 2, {1, 1, 1}},
                                           ResetCase{"OtaModeNothingPending", 2, {0, 0, 1}},
                                           ResetCase{
                                               "ApplicationModeNothingPending", 1, {1, 0, 1}}),
                         CaseName());

TEST_F(RemovalTest, NoticesReachTheHandlerOnTheUiThread) {
  EXPECT_TRUE(dialog.RegisterHidNotifications());
  Attach(2);
  port.Remove(kOtaPath);

  port.NotifyRemoval();
  // Queued for the UI thread, not handled on the notifying thread.
  EXPECT_NE(dialog.m_hDevice.load(), kNoDevice);

  // Exactly one task was posted, and the handles change only when it runs here.
  EXPECT_EQ(window.RunPostedTasks(), 1);
  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_FALSE(window.UpdateButtonEnabled());
}

}  // namespace
}  // namespace torva::testing
