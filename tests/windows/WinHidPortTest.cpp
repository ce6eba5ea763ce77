// The Windows HID backend's own logic against a script of the Win32 calls: which calls it
// makes, with what, in which order, and what it makes of their failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "FakeHidApi.h"
#include "win32/WinHidPort.h"

namespace torva::wintest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using win32::WinHidPort;

constexpr char kOurs[] =
    R"(\\?\hid#vid_4e96&pid_0001#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr char kWines[] =
    R"(\\?\hid#vid_845e&pid_0002#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
// sizeof(SP_DEVICE_INTERFACE_DATA) and sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) in a 64-bit
// program, as the system checks them.
constexpr char kInterfaceRecord[] = " cbSize 32";
constexpr char kDetailRecord[] = " cbSize 8";

std::string Detail(int index, std::size_t pathLength) {
  return "SetupDiGetDeviceInterfaceDetailA " + std::to_string(index) + " size " +
         std::to_string(4 + pathLength + 1) + kDetailRecord;
}

TEST(WinHidPortEnumeration, WalksTheHidClassWithOneInformationSetAndSizedDetails) {
  FakeHidApi api;
  api.paths = {kOurs, kWines};
  WinHidPort port(api);
  const auto interfaces = port.Enumerate();
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 2u);
  EXPECT_EQ((*interfaces)[0].path, kOurs);
  EXPECT_EQ((*interfaces)[0].vendorId, 0x4E96);
  EXPECT_EQ((*interfaces)[0].productId, 1);
  EXPECT_EQ((*interfaces)[1].vendorId, 0x845E);
  EXPECT_THAT(api.Calls(),
              ElementsAre("SetupDiGetClassDevsA",
                          std::string("SetupDiEnumDeviceInterfaces 0") + kInterfaceRecord,
                          "SetupDiGetDeviceInterfaceDetailA 0 size 0", Detail(0, sizeof kOurs - 1),
                          std::string("SetupDiEnumDeviceInterfaces 1") + kInterfaceRecord,
                          "SetupDiGetDeviceInterfaceDetailA 1 size 0", Detail(1, sizeof kWines - 1),
                          std::string("SetupDiEnumDeviceInterfaces 2") + kInterfaceRecord,
                          "SetupDiDestroyDeviceInfoList"));
}

// An interface whose detail fails (it left between the two calls) or whose path has no
// terminator inside its buffer is left out; the search goes on past it.
TEST(WinHidPortEnumeration, InterfacesWithoutAWholePathAreLeftOut) {
  for (const bool broken : {true, false}) {
    FakeHidApi api;
    api.paths = {kWines, kOurs};
    (broken ? api.brokenDetail : api.unterminated) = 0;
    WinHidPort port(api);
    const auto interfaces = port.Enumerate();
    ASSERT_TRUE(interfaces);
    ASSERT_EQ(interfaces->size(), 1u) << broken;
    EXPECT_EQ((*interfaces)[0].path, kOurs);
    EXPECT_EQ(api.Calls().back(), "SetupDiDestroyDeviceInfoList");
  }
}

TEST(WinHidPortEnumeration, NoInformationSetIsAFailedEnumerationWithNothingToDestroy) {
  FakeHidApi api;
  api.classDevsFail = true;
  WinHidPort port(api);
  EXPECT_FALSE(port.Enumerate());
  EXPECT_THAT(api.Calls(), ElementsAre("SetupDiGetClassDevsA"));
}

TEST(WinHidPortEnumeration, IdsComeFromThePathWhereItNamesThem) {
  EXPECT_EQ(win32::InterfaceInfoFromPath(R"(\\?\HID#VID_4E96&PID_0002#x)").productId, 2);
  EXPECT_EQ(win32::InterfaceInfoFromPath(R"(\\?\hid#{00001124-0000}_vid&0002046d)").vendorId, 0);
  EXPECT_EQ(win32::InterfaceInfoFromPath(R"(\\?\hid#vid_4e9)").vendorId, 0);
  EXPECT_EQ(win32::InterfaceInfoFromPath(R"(\\?\hid#vid_zz96&pid_0001)").vendorId, 0);
}

TEST(WinHidPortCalls, OpenAttributesReportsAndCloseGoToTheOpenedFile) {
  FakeHidApi api;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  ASSERT_NE(handle, kInvalidHandle);
  HidAttributes attributes;
  EXPECT_TRUE(port.GetAttributes(handle, attributes));
  EXPECT_EQ(attributes.vendorId, 0x4E96);
  std::array<std::uint8_t, 65> out{};
  std::array<std::uint8_t, 33> in{};
  EXPECT_TRUE(port.SetOutputReport(handle, out));
  EXPECT_TRUE(port.GetInputReport(handle, in));
  port.Close(handle);
  EXPECT_FALSE(port.GetAttributes(handle, attributes));
  EXPECT_THAT(api.Calls(),
              ElementsAre(std::string("CreateFileA ") + kOurs, "CreateEventA",
                          "HidD_GetAttributes file Size 12", "HidD_SetOutputReport file 65",
                          "HidD_GetInputReport file 33", "CloseHandle file", "CloseHandle event"));
}

TEST(WinHidPortCalls, AnInterfaceThatCannotBeOpenedGivesTheInvalidHandle) {
  FakeHidApi api;
  api.openFails = true;
  WinHidPort port(api);
  EXPECT_EQ(port.Open(kOurs), kInvalidHandle);
  EXPECT_EQ(port.Open(""), kInvalidHandle);
  EXPECT_THAT(api.Calls(), ElementsAre(std::string("CreateFileA ") + kOurs));
}

struct TransferCase {
  const char* name;
  BOOL doneAtOnce;
  DWORD waitResult;
  BOOL completedBeforeCancel;
  bool succeeds;
  std::vector<std::string> calls;  // after ReadFile
};

// The bounded read: a report at once, one within the wait, none (the transfer is cancelled
// and waited for, so that nothing lands in the buffer afterwards), and one that arrived just
// as the wait expired (kept, not lost).
TEST(WinHidPortCalls, ReadIsBoundedAndAnExpiredReadIsCancelledAndWaitedFor) {
  const std::vector<TransferCase> cases = {
      {"at once", TRUE, WAIT_OBJECT_0, FALSE, true, {"GetOverlappedResult file no-wait"}},
      {"within the wait",
       FALSE,
       WAIT_OBJECT_0,
       FALSE,
       true,
       {"WaitForSingleObject event 50", "GetOverlappedResult file no-wait"}},
      {"expired",
       FALSE,
       WAIT_TIMEOUT,
       FALSE,
       false,
       {"WaitForSingleObject event 50", "CancelIoEx file overlapped event",
        "GetOverlappedResult file wait"}},
      {"completed as it expired",
       FALSE,
       WAIT_TIMEOUT,
       TRUE,
       true,
       {"WaitForSingleObject event 50", "CancelIoEx file overlapped event",
        "GetOverlappedResult file wait"}},
  };
  for (const auto& c : cases) {
    FakeHidApi api;
    api.transferDone = c.doneAtOnce;
    api.waitResult = c.waitResult;
    api.resultAfterCancel = c.completedBeforeCancel;
    WinHidPort port(api);
    const HidHandle handle = port.Open(kOurs);
    std::array<std::uint8_t, 65> report{};
    EXPECT_EQ(port.Read(handle, report, 50), c.succeeds) << c.name;
    auto calls = api.Calls();
    calls.erase(calls.begin(), calls.begin() + 2);  // the open
    std::vector<std::string> expected = {"ReadFile file 4096 overlapped event"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(calls, ElementsAreArray(expected)) << c.name;
    // The transfer reads into the device's own buffer, never into the caller's.
    EXPECT_NE(api.lastTransferBuffer, report.data()) << c.name;
  }
}

TEST(WinHidPortCalls, WriteIsBoundedByTheAnswerWait) {
  FakeHidApi api;
  api.waitResult = WAIT_TIMEOUT;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  std::array<std::uint8_t, 65> report{};
  EXPECT_FALSE(port.Write(handle, report));
  auto calls = api.Calls();
  EXPECT_THAT(std::vector<std::string>(calls.begin() + 2, calls.end()),
              ElementsAre("WriteFile file 65 overlapped event", "WaitForSingleObject event 2000",
                          "CancelIoEx file overlapped event", "GetOverlappedResult file wait"));
}

// A close from another thread waits for the read in flight, then the handle fails.
TEST(WinHidPortCalls, CloseWaitsForACallInFlightAndTheHandleFailsAfterwards) {
  FakeHidApi api;
  api.holdWait = true;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  std::array<std::uint8_t, 65> report{};
  std::thread reader([&] { EXPECT_TRUE(port.Read(handle, report, 1000)); });
  while (api.Calls().size() < 4) std::this_thread::yield();  // inside the wait
  std::thread closer([&] { port.Close(handle); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(api.Calls().back(), "WaitForSingleObject event 1000") << "closed under the read";
  api.Release();
  reader.join();
  closer.join();
  const auto calls = api.Calls();
  EXPECT_THAT(
      std::vector<std::string>(calls.end() - 3, calls.end()),
      ElementsAre("GetOverlappedResult file no-wait", "CloseHandle file", "CloseHandle event"));
  EXPECT_FALSE(port.Read(handle, report, 10));
}

}  // namespace
}  // namespace torva::wintest
