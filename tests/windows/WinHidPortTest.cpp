// The Windows HID backend's own logic against a script of the Win32 calls: which calls it
// makes, with what, in which order, and what it makes of their failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

#include "FakeHidApi.h"
#include "fakes/CauseOfFailure.h"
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

constexpr char kCaps[] = "HidD_GetPreparsedData HidP_GetCaps file";

// The calls after Open's three (CreateFileA, the capabilities, CreateEventA).
std::vector<std::string> CallsAfterOpen(FakeHidApi& api) {
  const auto calls = api.Calls();
  return std::vector<std::string>(calls.begin() + 3, calls.end());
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
              ElementsAre(std::string("CreateFileA ") + kOurs, kCaps, "CreateEventA",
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
    std::vector<std::string> expected = {"ReadFile file 65 overlapped event"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(CallsAfterOpen(api), ElementsAreArray(expected)) << c.name;
    // The transfer reads into the device's own buffer, never into the caller's.
    EXPECT_NE(api.lastTransferBuffer, report.data()) << c.name;
  }
}

// Each failure leaves the system's reason for the engine to report.
TEST(WinHidPortCalls, FailuresLeaveTheirCause) {
  FakeHidApi api;
  api.waitResult = WAIT_TIMEOUT;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  std::array<std::uint8_t, 65> report{};
  using torva::testing::CauseOfFailure;
  EXPECT_EQ(CauseOfFailure(port.Read(handle, report, 50)),
            "Windows ReadFile: nothing within 50 ms");
  api.reportCallError = ERROR_DEVICE_NOT_CONNECTED;
  EXPECT_EQ(CauseOfFailure(port.SetOutputReport(handle, report)),
            "Windows HidD_SetOutputReport: error 1167");
  EXPECT_EQ(CauseOfFailure(port.GetInputReport(handle, std::span(report).first(33))),
            "Windows HidD_GetInputReport: error 1167");
  port.Close(handle);
}

// Under Wine the control exchange would go out on the interrupt pipe and be answered from
// the last interrupt report: it is refused before any call reaches the device, with its
// cause, and the user is told once. The stream exchange goes through as ever.
TEST(WinHidPortCalls, UnderWineTheControlExchangeIsRefusedAndTheUserToldOnce) {
  FakeHidApi api;
  api.wine = true;
  api.transferDone = TRUE;
  std::vector<std::string> notices;
  WinHidPort port(api, [&](const std::string& text) { notices.push_back(text); });
  const HidHandle handle = port.Open(kOurs);
  std::array<std::uint8_t, 65> report{};
  using torva::testing::CauseOfFailure;
  EXPECT_EQ(CauseOfFailure(port.SetOutputReport(handle, report)), WinHidPort::kWineCause);
  EXPECT_EQ(CauseOfFailure(port.GetInputReport(handle, std::span(report).first(33))),
            WinHidPort::kWineCause);
  EXPECT_TRUE(port.Write(handle, report));
  EXPECT_TRUE(port.Read(handle, report, 50));
  port.Close(handle);
  EXPECT_THAT(notices, ElementsAre(WinHidPort::kWineNotice));
  using ::testing::Contains;
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_THAT(api.Calls(), Not(Contains(HasSubstr("OutputReport"))));
  EXPECT_THAT(api.Calls(), Not(Contains(HasSubstr("InputReport"))));
  EXPECT_THAT(api.Calls(), Contains(HasSubstr("WriteFile file 65")));
  EXPECT_THAT(api.Calls(), Contains(HasSubstr("ReadFile file")));
}

// The engine asks the port before a stage: under Wine an open handle's control exchange is
// misrouted, on Windows it is not, and a handle that is not open tells nothing either way.
TEST(WinHidPortCalls, TheControlExchangeIsMisroutedUnderWineAlone) {
  for (const bool wine : {false, true}) {
    SCOPED_TRACE(wine ? "Wine" : "Windows");
    FakeHidApi api;
    api.wine = wine;
    WinHidPort port(api);
    const HidHandle handle = port.Open(kOurs);
    ASSERT_NE(handle, kInvalidHandle);
    EXPECT_EQ(port.ControlExchangeMisroute(handle),
              wine ? std::optional<std::string>(WinHidPort::kWineCause) : std::nullopt);
    port.Close(handle);
    EXPECT_EQ(port.ControlExchangeMisroute(handle), std::nullopt);
  }
}

// That refusal rests on the real calls knowing that they run on Wine, as every run of these
// tests does.
TEST(WinHidPortCalls, TheSystemCallsKnowTheyRunOnWine) {
  EXPECT_TRUE(win32::SystemHidApi().IsWine());
}

struct ReportCase {
  const char* name;
  USHORT inputReportLength;
  DWORD transferred;
  bool succeeds;
  std::size_t bytesKept;  // from the start of what came; zeros after them
};

// One input report of the interface's own length per read, so that the class driver never
// hands over two at once; what came is kept and the rest of the caller's buffer zeroed.
TEST(WinHidPortCalls, ReadTakesExactlyOneInputReportOfTheInterfacesLength) {
  const ReportCase cases[] = {
      {"a whole report", 65, 65, true, 65},   {"a short report", 65, 3, true, 3},
      {"longer reports", 128, 128, true, 65}, {"shorter reports", 33, 33, true, 33},
      {"nothing", 65, 0, false, 0},
  };
  for (const ReportCase& c : cases) {
    FakeHidApi api;
    api.inputReportLength = c.inputReportLength;
    api.transferDone = TRUE;
    api.transferred = c.transferred;
    for (std::size_t i = 0; i < c.inputReportLength; ++i) {
      api.input.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    WinHidPort port(api);
    const HidHandle handle = port.Open(kOurs);
    std::array<std::uint8_t, 65> report;
    report.fill(0xEE);
    EXPECT_EQ(port.Read(handle, report, 50), c.succeeds) << c.name;
    EXPECT_EQ(CallsAfterOpen(api).front(),
              "ReadFile file " + std::to_string(c.inputReportLength) + " overlapped event")
        << c.name;
    std::array<std::uint8_t, 65> expected;
    expected.fill(c.succeeds ? 0 : 0xEE);
    std::copy_n(api.input.begin(), c.bytesKept, expected.begin());
    EXPECT_THAT(report, ElementsAreArray(expected)) << c.name;
  }
}

// Without the interface's report length no read is made: its size is not to be guessed.
TEST(WinHidPortCalls, WithoutTheCapabilitiesReadsFailAndEverythingElseWorks) {
  FakeHidApi api;
  api.capsFail = true;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  ASSERT_NE(handle, kInvalidHandle);
  std::array<std::uint8_t, 65> report{};
  EXPECT_FALSE(port.Read(handle, report, 50));
  EXPECT_TRUE(port.Write(handle, report));
  EXPECT_THAT(CallsAfterOpen(api),
              ElementsAre("WriteFile file 65 overlapped event", "WaitForSingleObject event 5000",
                          "GetOverlappedResult file no-wait"));
}

TEST(WinHidPortCalls, WriteIsBoundedByTheWriteWait) {
  FakeHidApi api;
  api.waitResult = WAIT_TIMEOUT;
  WinHidPort port(api);
  const HidHandle handle = port.Open(kOurs);
  std::array<std::uint8_t, 65> report{};
  EXPECT_FALSE(port.Write(handle, report));
  EXPECT_THAT(CallsAfterOpen(api),
              ElementsAre("WriteFile file 65 overlapped event", "WaitForSingleObject event 5000",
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
  while (api.Calls().size() < 5) std::this_thread::yield();  // inside the wait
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

// The device tree below a hub at port 2 of the root hub: the TORVA-LX2 at its port 3, once
// as a composite device in application mode (HID node 10, function 11, device 12) and once
// in OTA mode after the re-attach (HID node 30, device 32); a Bluetooth keyboard (20, 21).
constexpr char kOursInOta[] =
    R"(\\?\hid#vid_4e96&pid_0002#6&3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr char kLocation[] = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)";
constexpr char kHubId[] = R"(USB\VID_05E3&PID_0610\5&2B3F1C5&0&2)";

FakeHidApi::Node Node(const char* id, DEVINST parent) {
  return {id, parent};
}

void PlantTree(FakeHidApi& api, bool locationPaths) {
  api.paths = {kWines, kOurs, kOursInOta};
  api.interfaceNodes = {20, 10, 30};
  const std::string paths =
      locationPaths ? std::string(kLocation) + '\0' + "ACPI(_SB_)#ACPI(PCI0)#ACPI(HS02)" + '\0'
                    : std::string();
  api.nodes = {
      {10, Node(R"(HID\VID_4E96&PID_0001&MI_00\8&1A2B&0&0000)", 11)},
      {11, Node(R"(USB\VID_4E96&PID_0001&MI_00\7&9F&0&0000)", 12)},
      {12, {R"(USB\VID_4E96&PID_0001\5&2B3F1C5&0&3)", 13, paths, 3}},
      {30, Node(R"(HID\VID_4E96&PID_0002\7&3C4D&0&0000)", 32)},
      {32, {R"(USB\VID_4E96&PID_0002\5&2B3F1C5&0&3)", 13, paths, 3}},
      {13, Node(kHubId, 0)},
      {20, Node(R"(HID\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D)", 21)},
      {21, Node(R"(BTHENUM\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D)", 0)},
  };
}

// The interface opened into a set of its own gives the HID node; from there the tree is
// walked up past the composite device's function to the USB device, whose first location
// path is the place. The device in OTA mode has another path and the same place.
// HidD_GetSerialNumberString on a handle of its own, closed again, the UTF-16 string as
// UTF-8; a device that gives none has none.
TEST(WinHidPortSerial, TheSerialNumberStringOfTheDevice) {
  FakeHidApi api;
  WinHidPort port(api);
  api.serialNumber = L"TLX2-\u00e90001";
  EXPECT_EQ(port.SerialOf("\\\\?\\hid#ours"),
            "TLX2-\xc3\xa9"
            "0001");
  EXPECT_THAT(api.Calls(), ElementsAre(::testing::StartsWith("CreateFileA"),
                                       ::testing::StartsWith("HidD_GetSerialNumberString"),
                                       ::testing::StartsWith("CloseHandle")));
  api.serialNumber.clear();
  EXPECT_EQ(port.SerialOf("\\\\?\\hid#ours"), std::nullopt);
}

TEST(WinHidPortPlace, TheFirstLocationPathOfTheUsbDeviceAboveTheHidNode) {
  FakeHidApi api;
  PlantTree(api, true);
  WinHidPort port(api);
  EXPECT_EQ(port.PlaceOf(kOurs), kLocation);
  EXPECT_THAT(api.Calls(),
              ElementsAre("SetupDiCreateDeviceInfoList",
                          std::string("SetupDiOpenDeviceInterfaceA ") + kOurs + kInterfaceRecord,
                          "SetupDiGetDeviceInterfaceDetailA 1 size 0",
                          Detail(1, sizeof kOurs - 1) + " device cbSize 32",
                          "SetupDiDestroyDeviceInfoList", "CM_Get_Parent 10",
                          "CM_Get_Device_IDA 11", "CM_Get_Parent 11", "CM_Get_Device_IDA 12",
                          "CM_Get_DevNode_Registry_PropertyA 12 LOCATION_PATHS 2048"));
  EXPECT_EQ(port.PlaceOf(kOursInOta), kLocation);
}

TEST(WinHidPortPlace, WithoutLocationPathsTheHubAndThePortNameThePlace) {
  FakeHidApi api;
  PlantTree(api, false);
  WinHidPort port(api);
  const std::string place = std::string(kHubId) + "#USB(3)";
  EXPECT_EQ(port.PlaceOf(kOurs), place);
  EXPECT_EQ(port.PlaceOf(kOursInOta), place);
  const auto calls = api.Calls();
  EXPECT_THAT(
      std::vector<std::string>(calls.end() - 4, calls.end()),
      ElementsAre("CM_Get_DevNode_Registry_PropertyA 32 LOCATION_PATHS 2048", "CM_Get_Parent 32",
                  "CM_Get_DevNode_Registry_PropertyA 32 ADDRESS 4", "CM_Get_Device_IDA 13"));
}

// A HID device that is not on USB, and a path that names nothing present, have no place;
// the set is destroyed either way.
TEST(WinHidPortPlace, NoPlaceOffUsbOrForAPathThatIsGone) {
  FakeHidApi api;
  PlantTree(api, true);
  WinHidPort port(api);
  EXPECT_EQ(port.PlaceOf(kWines), std::nullopt);
  EXPECT_EQ(port.PlaceOf(R"(\\?\hid#vid_4e96&pid_0001#gone)"), std::nullopt);
  EXPECT_EQ(port.PlaceOf(""), std::nullopt);
  const auto calls = api.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetupDiCreateDeviceInfoList"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetupDiDestroyDeviceInfoList"), 3);
}

}  // namespace
}  // namespace torva::wintest
