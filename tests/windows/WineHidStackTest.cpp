// The real Windows calls on Wine's own HID stack, which presents virtual devices of its own
// (vendor 0x845E): they are enumerated, opened for overlapped I/O and read with a bound, have
// no USB place, and the updater's search passes them by. (No Windows header here: the engine's
// names for the message box types and key codes are macros there.)
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"
#include "win32/WinHidPort.h"

namespace torva::wintest {
namespace {

constexpr std::uint16_t kDeviceVendor = 0x4E96;
constexpr std::uint32_t kReadWaitMs = 50;

TEST(WineHidStackTest, OthersDevicesAreReadWithABoundAndPassedBy) {
  win32::WinHidPort port(win32::SystemHidApi());
  const auto interfaces = port.Enumerate();
  ASSERT_TRUE(interfaces);
  if (interfaces->empty()) GTEST_SKIP() << "this Wine presents no HID device";
  for (const HidInterfaceInfo& info : *interfaces) {
    EXPECT_NE(info.vendorId, kDeviceVendor) << info.path;
    // Wine's devices are not on USB, and its device tree calls are stubs: no place.
    EXPECT_EQ(port.PlaceOf(info.path), std::nullopt) << info.path;
    const HidHandle handle = port.Open(info.path);
    if (handle == kInvalidHandle) continue;  // held by the system, as a keyboard may be
    HidAttributes attributes;
    ASSERT_TRUE(port.GetAttributes(handle, attributes)) << info.path;
    EXPECT_EQ(attributes.vendorId, info.vendorId) << info.path;
    // Nothing comes from an idle device: the read gives up at its bound, cancelled cleanly.
    std::array<std::uint8_t, 65> report{};
    const auto start = std::chrono::steady_clock::now();
    port.Read(handle, report, kReadWaitMs);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReadWaitMs - 5));
    port.Close(handle);
  }

  testing::RecordingWindow window;
  testing::VirtualClock clock;
  CUpdateFirmwareDlg dialog(window, port, clock);
  EXPECT_FALSE(dialog.FindDevice());
  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
}

}  // namespace
}  // namespace torva::wintest
