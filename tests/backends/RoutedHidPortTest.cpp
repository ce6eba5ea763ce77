// The Linux HID layer's routing: the device through libusb first, hidraw for the rest and as
// the fallback when the device's USB node cannot be opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/DeviceRelease.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/backends/linux/RoutedHidPort.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ScriptedHidPort.h"
#include "fakes/VirtualClock.h"

namespace torva::backendtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedHidPort;

constexpr std::uint16_t kVendor = 0x4E96;
constexpr char kUsbPath[] = "usb:1-2:5:0";
constexpr char kHidrawPath[] = "/sys/devices/x/0003:4E96:0001.0005/hidraw/hidraw0";
constexpr char kForeignPath[] = "/sys/devices/y/0003:046D:C31C.0002/hidraw/hidraw1";

class RoutedHidPortTest : public ::testing::Test {
 protected:
  RoutedHidPortTest() {
    auto usbSide = std::make_unique<ScriptedHidPort>();
    auto hidrawSide = std::make_unique<ScriptedHidPort>();
    usb = usbSide.get();
    hidraw = hidrawSide.get();
    usb->SetInterfaces({{kUsbPath, kVendor, 1, true, true, "1-2"}});
    hidraw->SetInterfaces({{kForeignPath, 0x046D, 0xC31C, true, true, "3-1"},
                           {kHidrawPath, kVendor, 1, true, true, "1-2"}});
    port = std::make_unique<RoutedHidPort>(
        std::move(usbSide), std::move(hidrawSide), kVendor,
        [this](const std::string& text) { notices.push_back(text); });
  }
  ScriptedHidPort* usb;
  ScriptedHidPort* hidraw;
  std::vector<std::string> notices;
  std::unique_ptr<RoutedHidPort> port;
};

TEST_F(RoutedHidPortTest, TheUsbSideIsListedFirstAndEachPathGoesToItsSide) {
  const auto interfaces = port->Enumerate();
  ASSERT_TRUE(interfaces);
  std::vector<std::string> paths;
  for (const auto& info : *interfaces) paths.push_back(info.path);
  // The device's own hidraw interface is left out: the libusb side serves it.
  EXPECT_THAT(paths, ElementsAre(kUsbPath, kForeignPath));

  // Both sides number their handles alike; the routed handles differ.
  const HidHandle viaUsb = port->Open(kUsbPath);
  const HidHandle viaHidraw = port->Open(kForeignPath);
  ASSERT_NE(viaUsb, kInvalidHandle);
  ASSERT_NE(viaHidraw, kInvalidHandle);
  EXPECT_NE(viaUsb, viaHidraw);
  Report report{};
  report[1] = 0xA5;
  EXPECT_TRUE(port->SetOutputReport(viaUsb, report));
  EXPECT_EQ(usb->SentReports().size(), 1u);
  EXPECT_THAT(hidraw->SentReports(), IsEmpty());
  port->Close(viaUsb);
  EXPECT_EQ(usb->OpenHandles().size(), 0u);
  EXPECT_EQ(hidraw->OpenHandles().size(), 1u);
  EXPECT_FALSE(port->SetOutputReport(viaUsb, report));
  port->Close(viaHidraw);
  EXPECT_THAT(notices, IsEmpty());
  // Each side tells the places of its own paths.
  EXPECT_EQ(port->PlaceOf(kUsbPath), "1-2");
  EXPECT_EQ(port->PlaceOf(kForeignPath), "3-1");
  EXPECT_EQ(port->PlaceOf("usb:9-9:9:0"), std::nullopt);
}

// What the search opens for the device at 1-2, by what the libusb side does with it. A
// device that the libusb side lists but cannot open for a moment (just attached, its HID
// driver still binding) is looked for again at the next poll, never taken through hidraw;
// one whose USB node this process may not open is not listed there (no rule grants it), and
// the search falls back to its hidraw interface, telling the user once.
TEST(RoutedHidFallbackTest, HidrawStandsInOnlyForADeviceTheLibusbSideDoesNotList) {
  struct Case {
    const char* what;
    std::vector<ScriptedHidPort::Interface> usbSide;
    bool found;
    std::vector<std::string> hidrawOpened;
    std::size_t notices;
    // What the device found tells of its control exchange: the side's that opened it.
    std::optional<std::string> misroute;
  };
  constexpr char kHidrawMisroute[] = "hidraw side";
  const std::vector<Case> cases = {
      {"listed and opens", {{kUsbPath, kVendor, 1, true, true, "1-2"}}, true, {}, 0, {}},
      {"listed, not open yet", {{kUsbPath, kVendor, 1, false, true, "1-2"}}, false, {}, 0, {}},
      {"not listed", {}, true, {kHidrawPath}, 1, kHidrawMisroute},
      {"another device listed",
       {{"usb:1-3:2:0", kVendor, 1, false, true, "1-3"}},
       true,
       {kHidrawPath},
       1,
       kHidrawMisroute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto usbSide = std::make_unique<ScriptedHidPort>();
    auto hidrawSide = std::make_unique<ScriptedHidPort>();
    usbSide->SetInterfaces(c.usbSide);
    hidrawSide->SetInterfaces({{kHidrawPath, kVendor, 1, true, true, "1-2"}});
    hidrawSide->SetMisroute(1, kHidrawMisroute);
    const ScriptedHidPort& hidrawRecord = *hidrawSide;
    std::size_t notices = 0;
    RoutedHidPort routed(std::move(usbSide), std::move(hidrawSide), kVendor,
                         [&](const std::string&) { ++notices; });
    ::torva::testing::RecordingWindow window;
    ::torva::testing::VirtualClock clock;
    CUpdateFirmwareDlg dialog(window, routed, clock);
    EXPECT_EQ(dialog.FindDevice(), c.found);
    EXPECT_EQ(hidrawRecord.OpenedPaths(), c.hidrawOpened);
    const HidHandle found = dialog.m_hDevice.load();
    EXPECT_EQ(routed.ControlExchangeMisroute(found), c.misroute);
    if (c.found) ReleaseOpenDevice(dialog, routed, found);
    EXPECT_EQ(routed.ControlExchangeMisroute(found), std::nullopt);
    EXPECT_EQ(notices, c.notices);
  }
}

TEST_F(RoutedHidPortTest, WithoutLibusbOnlyHidrawIsUsed) {
  auto hidrawSide = std::make_unique<ScriptedHidPort>();
  hidrawSide->SetInterfaces({{kHidrawPath, kVendor, 1}});
  RoutedHidPort only(nullptr, std::move(hidrawSide), kVendor, nullptr);
  const auto interfaces = only.Enumerate();
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 1u);
  EXPECT_EQ(only.Open(kUsbPath), kInvalidHandle);
  EXPECT_NE(only.Open(kHidrawPath), kInvalidHandle);
}

TEST_F(RoutedHidPortTest, RemovalsOfBothSidesReachTheHandler) {
  int removals = 0;
  EXPECT_TRUE(port->WatchRemovals([&] { ++removals; }));
  usb->NotifyRemoval();
  hidraw->NotifyRemoval();
  EXPECT_EQ(removals, 2);
  EXPECT_TRUE(port->WatchRemovals({}));
  EXPECT_FALSE(usb->Watching());
  EXPECT_FALSE(hidraw->Watching());
}

}  // namespace
}  // namespace torva::backendtest
