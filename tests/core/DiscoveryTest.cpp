#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/DeviceTestSupport.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Interface = ScriptedHidPort::Interface;

Interface App(std::string path) {
  return {std::move(path), kVendor, 1};
}
Interface Ota(std::string path) {
  return {std::move(path), kVendor, 2};
}

enum class Mode { None, Application, Ota };

struct FindCase {
  const char* name;
  std::vector<Interface> interfaces;
  int takenIndex;  // -1: nothing taken
  Mode mode;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindDeviceTest : public ScriptedDialogTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindDeviceTest, TakesTheFirstMatchAndClosesEverythingElse) {
  const FindCase& c = GetParam();
  port.SetInterfaces(c.interfaces);
  std::fill(std::begin(dialog.m_szDevicePath), std::end(dialog.m_szDevicePath), 'x');
  dialog.m_szDevicePath[255] = '\0';

  const bool found = dialog.FindDevice();

  ASSERT_EQ(found, c.takenIndex >= 0);
  const HidHandle device = dialog.m_hDevice.load();
  if (!found) {
    EXPECT_EQ(device, kNoDevice);
    EXPECT_TRUE(std::all_of(std::begin(dialog.m_szDevicePath), std::end(dialog.m_szDevicePath),
                            [](char ch) { return ch == '\0'; }));
    EXPECT_THAT(port.OpenHandles(), IsEmpty());
    return;
  }
  EXPECT_NE(device, kNoDevice);
  EXPECT_NE(device, kInvalidHandle);
  EXPECT_EQ(DevicePath(dialog), c.interfaces[static_cast<std::size_t>(c.takenIndex)].path);
  EXPECT_EQ(dialog.m_hAppDevice.load(), c.mode == Mode::Application ? device : kNoDevice);
  EXPECT_EQ(dialog.m_hOtaDevice.load(), c.mode == Mode::Ota ? device : kNoDevice);
  // Every candidate before the match was closed again.
  EXPECT_EQ(port.OpenHandles(), std::set<HidHandle>{device});
}

const std::string kLongestPath = "/dev/hid/" + std::string(255 - 9, 'p');
const std::string kTooLongPath = kLongestPath + "q";

INSTANTIATE_TEST_SUITE_P(
    Interfaces, FindDeviceTest,
    ::testing::Values(
        FindCase{"NoInterfaces", {}, -1, Mode::None},
        FindCase{"OnlyOtherDevices",
                 {{"/k", 0x046D, 1}, {"/m", kVendor, 3}, {"/z", kVendor, 0}},
                 -1,
                 Mode::None},
        FindCase{"OtherDevicesSkipped",
                 {{"/k", 0x046D, 1}, {"/m", 0x046D, 2}, {"/x", kVendor, 3}, App("/a")},
                 3,
                 Mode::Application},
        FindCase{"OtaModeAtLowerIndex", {Ota("/o"), App("/a")}, 0, Mode::Ota},
        FindCase{"ApplicationModeAtLowerIndex", {App("/a"), Ota("/o")}, 0, Mode::Application},
        FindCase{"UnopenableSkipped", {{"/a", kVendor, 1, false}, Ota("/o")}, 1, Mode::Ota},
        FindCase{"UnreadableAttributesSkipped",
                 {{"/a", kVendor, 1, true, false}, Ota("/o")},
                 1,
                 Mode::Ota},
        FindCase{"TooLongPathSkipped", {App(kTooLongPath), Ota("/o")}, 1, Mode::Ota},
        FindCase{"PathWithNulSkipped", {App(std::string("/a\0b", 4)), Ota("/o")}, 1, Mode::Ota},
        FindCase{"LongestPathKeptWhole", {App(kLongestPath)}, 0, Mode::Application}),
    CaseName());

using DiscoveryTest = ScriptedDialogTest;

TEST_F(DiscoveryTest, PathThatDoesNotFitIsNeverOpened) {
  port.SetInterfaces({App(kTooLongPath), Ota("/o")});
  ASSERT_TRUE(dialog.FindDevice());
  EXPECT_THAT(port.OpenedPaths(), ElementsAre("/o"));
}

TEST_F(DiscoveryTest, EachIndexIsLookedUpInAFreshEnumeration) {
  port.SetInterfaces({{"/k", 0x046D, 1}, {"/m", 0x046D, 2}});
  EXPECT_FALSE(dialog.FindDevice());
  EXPECT_EQ(port.EnumerateCalls(), 3u);
}

TEST_F(DiscoveryTest, FailedEnumerationEndsTheSearch) {
  port.SetInterfaces({App("/a")});
  port.FailEnumeration(true);
  EXPECT_FALSE(dialog.FindDevice());
  EXPECT_EQ(dialog.m_hDevice.load(), kNoDevice);
  EXPECT_THAT(port.OpenedPaths(), IsEmpty());
}

TEST_F(DiscoveryTest, OpenHidInterfaceHandsBackPathAndOpenResult) {
  port.SetInterfaces({App("/a"), {"/held", kVendor, 1, false}});
  char path[256] = {};

  const HidHandle opened = dialog.OpenHidInterface(0, nullptr);
  EXPECT_NE(opened, kNoDevice);
  EXPECT_NE(opened, kInvalidHandle);
  // The path comes back whether the open succeeded or not.
  EXPECT_EQ(dialog.OpenHidInterface(1, path), kInvalidHandle);
  EXPECT_STREQ(path, "/held");
  EXPECT_EQ(dialog.OpenHidInterface(2, path), kNoDevice);
  port.Close(opened);
}

TEST_F(DiscoveryTest, ApplicationModeDeviceStartsAFreshLog) {
  LogCapture log;
  log.Seed({"an older run"});
  port.SetInterfaces({App("/a")});
  ASSERT_TRUE(dialog.FindDevice());
  EXPECT_THAT(log.Lines(), ElementsAre("Start:"));
}

TEST_F(DiscoveryTest, OtaModeDeviceWritesNothingToTheLog) {
  LogCapture log;
  log.Seed({"an older run"});
  port.SetInterfaces({Ota("/o")});
  ASSERT_TRUE(dialog.FindDevice());
  EXPECT_THAT(log.Lines(), ElementsAre("an older run"));
}

TEST_F(DiscoveryTest, NoLogFileWhileLoggingIsOff) {
  LogCapture log;
  g_bLogEnabled.store(0);
  port.SetInterfaces({App("/a")});
  ASSERT_TRUE(dialog.FindDevice());
  EXPECT_FALSE(log.Exists());
}

}  // namespace
}  // namespace torva::testing
