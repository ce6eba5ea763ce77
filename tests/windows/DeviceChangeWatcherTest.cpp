// Removal notices through the watcher's message-only window, under Wine's window manager:
// the filter it registers, and what WM_DEVICECHANGE events reach the handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "win32/DeviceChangeWatcher.h"

namespace torva::wintest {
namespace {

using win32::DeviceChangeWatcher;

constexpr GUID kHidClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr auto kHangGuard = std::chrono::seconds(10);

TEST(DeviceChangeWatcherTest, FilterIsTheZeroedInterfaceRecordOfTheClass) {
  const DEV_BROADCAST_DEVICEINTERFACE_A filter = win32::DeviceInterfaceFilter(kHidClass);
  std::uint8_t bytes[sizeof filter];
  std::memcpy(bytes, &filter, sizeof filter);
  const std::uint8_t expected[32] = {32,   0,    0,    0,    5,    0,    0,    0,
                                     0,    0,    0,    0,    0xB2, 0x55, 0x1E, 0x4D,
                                     0x6F, 0xF1, 0xCF, 0x11, 0x88, 0xCB, 0x00, 0x11,
                                     0x11, 0x00, 0x00, 0x30, 0,    0,    0,    0};
  ASSERT_EQ(sizeof filter, sizeof expected);
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

HWND WaitForWindow() {
  const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (HWND window =
            ::FindWindowExA(HWND_MESSAGE, nullptr, DeviceChangeWatcher::kWindowClass, nullptr)) {
      return window;
    }
    std::this_thread::yield();
  }
  return nullptr;
}

// A removal reaches the handler, on the watcher's own thread; arrivals and other events do
// not. Stopping ends the thread and its window; watching again makes a new one.
TEST(DeviceChangeWatcherTest, OnlyRemovalsReachTheHandlerAndStoppingTakesTheWindowAway) {
  DeviceChangeWatcher watcher(kHidClass);
  std::atomic<int> removals{0};
  std::atomic<bool> onWatcherThread{false};
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(watcher.Watch([&] {
    onWatcherThread = std::this_thread::get_id() != caller;
    ++removals;
  }));
  for (int round = 0; round < 2; ++round) {
    HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr) << "round " << round;
    // Sent, not posted: SendMessage returns once the window procedure has run.
    ::SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    ::SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0);
    EXPECT_EQ(removals.load(), round);
    ::SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
    while (removals.load() == round && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    EXPECT_EQ(removals.load(), round + 1);
    EXPECT_TRUE(onWatcherThread.load());
    ASSERT_TRUE(watcher.Watch({}));
    EXPECT_FALSE(::IsWindow(window));
    if (round == 0) {
      ASSERT_TRUE(watcher.Watch([&] { ++removals; }));
    }
  }
}

}  // namespace
}  // namespace torva::wintest
