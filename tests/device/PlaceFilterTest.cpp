// The HID layer of one USB port: only the device plugged in there is listed and opened, and
// it is followed through the hand-over while another device of the same kind is present.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/PlaceFilterPort.h"
#include "engine/MonitorTestSupport.h"
#include "fakes/ScriptedHidPort.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Paths(const std::optional<std::vector<HidInterfaceInfo>>& interfaces) {
  std::vector<std::string> paths;
  for (const auto& info : interfaces.value_or(std::vector<HidInterfaceInfo>{})) {
    paths.push_back(info.path);
  }
  return paths;
}

class PlaceFilterTest : public ::testing::Test {
 protected:
  PlaceFilterTest() {
    inner.SetInterfaces({{"a", 0x4E96, 1, true, true, "1-1"},
                         {"b", 0x4E96, 1, true, true, "1-2"},
                         {"c", 0x4E96, 2, true, true, "1-2.1"},
                         {"d", 0x046D, 0xC31C, true, true, ""},
                         {"e", 0x4E96, 2, true, true, "1-2"}});
  }
  ScriptedHidPort inner;
  PlaceFilterPort port{inner, "1-2"};
};

TEST_F(PlaceFilterTest, OnlyTheInterfacesAtItsPlaceAreListed) {
  EXPECT_THAT(Paths(port.Enumerate()), ElementsAre("b", "e"));
  EXPECT_EQ(port.PlaceOf("b"), "1-2");
  EXPECT_EQ(port.PlaceOf("a"), std::nullopt);
  inner.FailEnumeration(true);
  EXPECT_FALSE(port.Enumerate());
}

// A path from anywhere (a stale m_szDevicePath, another port's interface, one whose place
// is unknown) never reaches the backend's open.
TEST_F(PlaceFilterTest, AnInterfaceElsewhereIsNeverOpened) {
  for (const char* path : {"a", "c", "d", "gone"}) {
    EXPECT_EQ(port.Open(path), kInvalidHandle) << path;
  }
  EXPECT_THAT(inner.OpenedPaths(), IsEmpty());
  const HidHandle handle = port.Open("e");
  ASSERT_NE(handle, kInvalidHandle);
  HidAttributes attributes;
  ASSERT_TRUE(port.GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.productId, 2);
  port.Close(handle);
  EXPECT_THAT(inner.ClosedHandles(), ElementsAre(handle));
}

// A place lookup can fail while the device is still there. The removal test asks again, and
// only a device that no longer opens is gone; paths never placed here still stay shut.
// A run at one port (--port, --all) over hidraw must be refused its stages as any other.
TEST_F(PlaceFilterTest, TheBackendsMisrouteOfTheControlExchangeShowsThrough) {
  inner.SetMisroute(2, "interrupt pipe");
  const HidHandle ota = port.Open("e");
  const HidHandle app = port.Open("b");
  EXPECT_EQ(port.ControlExchangeMisroute(ota), "interrupt pipe");
  EXPECT_EQ(port.ControlExchangeMisroute(app), std::nullopt);
  port.Close(ota);
  port.Close(app);
}

TEST_F(PlaceFilterTest, AFailedPlaceLookupIsNeverTakenForARemoval) {
  GlobalsGuard globals;
  RecordingWindow window;
  VirtualClock clock;
  CUpdateFirmwareDlg dialog(window, port, clock);
  ASSERT_TRUE(dialog.FindDevice());
  const HidHandle device = dialog.m_hDevice.load();
  ASSERT_EQ(std::string(dialog.m_szDevicePath), "b");

  // Fewer failures than the lookups asked for, then lookups that never answer.
  for (const std::uint64_t failures : {std::uint64_t{2}, ~std::uint64_t{0}}) {
    inner.FailPlaceLookups(failures);
    dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(dialog.m_hDevice.load(), device) << failures;
  }
  for (const char* path : {"d", "e"}) EXPECT_EQ(port.Open(path), kInvalidHandle) << path;
  EXPECT_THAT(inner.OpenedPaths(), ElementsAre("b", "b", "b"));

  inner.Remove("b");
  dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
}

TEST(UsablePlaceTest, APlaceIsShortPrintableText) {
  for (const char* place : {"1-2.3", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", "x y"}) {
    EXPECT_TRUE(IsUsablePlace(place)) << place;
  }
  EXPECT_TRUE(IsUsablePlace(std::string(255, '1')));
  for (const std::string& place :
       {std::string(), std::string(256, '1'), std::string("1-1\0x", 5), std::string("1-1\n"),
        std::string("\x1b[2J"), std::string("1-\x7f")}) {
    EXPECT_FALSE(IsUsablePlace(place)) << place;
  }
}

// The device at 1-2 hands over to OTA mode and comes back at its place, while an OTA-mode
// device that a search without a place would take first sits at 1-1 and is never opened.
class FollowAtPlaceTest : public EmulatorDialogTest {
 protected:
  PlaceFilterPort port{bus, "1-2"};
  CUpdateFirmwareDlg atPlace{window, port, clock};
};

TEST_F(FollowAtPlaceTest, TheDeviceIsFollowedThroughTheHandOverAndTheOtherNeverOpened) {
  const emu::DeviceId other = bus.PlugOtaDevice(0x12200);
  const emu::DeviceId device = bus.PlugApplicationDevice();
  ASSERT_EQ(bus.Device(device).Place(), "1-2");
  ASSERT_TRUE(atPlace.FindDevice());
  EXPECT_EQ(std::string(atPlace.m_szDevicePath), bus.Device(device).Path());
  EXPECT_NE(atPlace.m_hAppDevice.load(), kNoDevice);

  atPlace.SetStartAndPending(0, 1);
  bus.Unplug(device);
  atPlace.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_EQ(atPlace.m_hDevice.load(), kNoDevice);
  ASSERT_TRUE(bus.Replug(device, emu::DeviceMode::kOta));

  ASSERT_TRUE(atPlace.FindDevice());
  EXPECT_EQ(std::string(atPlace.m_szDevicePath), bus.Device(device).Path());
  EXPECT_EQ(atPlace.m_hOtaDevice.load(), atPlace.m_hDevice.load());
  EXPECT_EQ(atPlace.m_bStageTwoPending.load(), 1);
  EXPECT_EQ(bus.Device(other).Counters().opens, 0u);
}

}  // namespace
}  // namespace torva::testing
