// The Linux backends on this machine's own system: what they do with whatever devices it
// has (often none), with paths that are no device, and with a sysfs tree of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EmulatorProcess.h"
#include "device/Framing.h"
#include "device/backends/EmulatorClientPort.h"
#include "device/backends/HidPortFactory.h"
#include "device/backends/linux/HidapiPort.h"
#include "device/backends/linux/LibusbPort.h"
#include "device/backends/linux/RoutedHidPort.h"
#include "device/backends/linux/UsbSystemCalls.h"

namespace torva::backendtest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::unique_ptr<HidPort>> LinuxPorts() {
  std::vector<std::unique_ptr<HidPort>> ports;
  ports.push_back(HidapiPort::Create());
  ports.push_back(LibusbPort::Create(0x4E96));
  ports.push_back(MakeLinuxHidPort(0x4E96));
  return ports;
}

TEST(LinuxPortsTest, EnumerationIsStableFromOneCallToTheNext) {
  for (const auto& port : LinuxPorts()) {
    ASSERT_TRUE(port);
    const auto first = port->Enumerate();
    const auto second = port->Enumerate();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_EQ(first->size(), second->size());
    for (std::size_t i = 0; i < first->size(); ++i) EXPECT_EQ((*first)[i].path, (*second)[i].path);
  }
}

// A file that opens but is no hidraw node crashes hidapi 0.13 if it gets that far.
TEST(LinuxPortsTest, PathsThatAreNoHidInterfaceFailCleanly) {
  const std::string directory = EmulatorProcess::TemporaryDirectory();
  const std::string file = directory + "/not-a-device";
  std::ofstream(file) << "x";
  for (const auto& port : LinuxPorts()) {
    for (const std::string& path :
         {std::string(), std::string("/nonexistent/hidraw9"), file, std::string("/dev/null"),
          directory, std::string("/sys/devices/virtual/mem/null/hidraw/hidraw0"),
          std::string("usb:1-1:1:0")}) {
      EXPECT_EQ(port->Open(path), kInvalidHandle) << path;
    }
  }
  fs::remove_all(directory);
}

TEST(LinuxPortsTest, CallsOnHandlesThatAreNotOpenFail) {
  for (const auto& port : LinuxPorts()) {
    Report report{};
    HidAttributes attributes;
    for (HidHandle handle : {kNoDevice, kInvalidHandle, HidHandle{7}}) {
      EXPECT_FALSE(port->GetAttributes(handle, attributes));
      EXPECT_FALSE(port->SetOutputReport(handle, report));
      EXPECT_FALSE(port->GetInputReport(handle, std::span(report).first(kControlInputSize)));
      EXPECT_FALSE(port->Write(handle, report));
      EXPECT_FALSE(port->Read(handle, report, 0));
      port->Close(handle);
    }
  }
}

// udev may be absent, as in a container: /dev is watched instead, and stopping works either way.
TEST(LinuxPortsTest, RemovalWatchStartsAndStopsWhenAsked) {
  for (const auto& port : LinuxPorts()) {
    EXPECT_TRUE(port->WatchRemovals([] {}));
    EXPECT_TRUE(port->WatchRemovals({}));
  }
}

TEST(HidPortFactoryTest, EmulatorVariableChoosesTheEmulatorClient) {
  ::setenv(kHidEmulatorVariable, "/tmp/some.sock", 1);
  const auto emulated = MakeHidPort();
  EXPECT_NE(dynamic_cast<EmulatorClientPort*>(emulated.get()), nullptr);
  ::setenv(kHidEmulatorVariable, "", 1);
  const auto empty = MakeHidPort();
  EXPECT_NE(dynamic_cast<RoutedHidPort*>(empty.get()), nullptr);
  ::unsetenv(kHidEmulatorVariable);
  const auto real = MakeHidPort();
  EXPECT_NE(dynamic_cast<RoutedHidPort*>(real.get()), nullptr);
}

// A tree of the test's own standing in for /sys/bus/usb/devices.
class UsbSysfsTest : public ::testing::Test {
 protected:
  UsbSysfsTest() : root_(EmulatorProcess::TemporaryDirectory()) {}
  ~UsbSysfsTest() override { fs::remove_all(root_); }
  void Entry(const std::string& name, const std::map<std::string, std::string>& attributes) {
    fs::create_directories(root_ + "/" + name);
    for (const auto& [file, text] : attributes)
      std::ofstream(root_ + "/" + name + "/" + file) << text << "\n";
  }
  std::string root_;
};

// A device whose node is not there (not made yet, or none at all as in a container) is not
// listed: hidraw stands in for a device that libusb cannot open.
TEST_F(UsbSysfsTest, TheVendorsDevicesWithANodeAreListedWithTheirPlaceAddressAndHidInterfaces) {
  Entry("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"busnum", "1"}, {"devnum", "1"}});
  Entry("1-2.3", {{"idVendor", "4e96"}, {"idProduct", "0001"}, {"busnum", "1"}, {"devnum", "17"}});
  Entry("1-2.3:1.0", {{"bInterfaceClass", "03"}, {"bInterfaceNumber", "00"}});
  Entry("1-2.3:1.1", {{"bInterfaceClass", "0a"}, {"bInterfaceNumber", "01"}});
  Entry("1-2.3:1.2", {{"bInterfaceClass", "03"}, {"bInterfaceNumber", "0a"}});
  Entry("1-2", {{"idVendor", "05e3"}, {"idProduct", "0608"}, {"busnum", "1"}, {"devnum", "3"}});
  Entry("2-1", {{"idVendor", "4e96"}, {"idProduct", "0002"}, {"busnum", "2"}, {"devnum", "x"}});
  Entry("1-4", {{"idVendor", "4e96"}, {"idProduct", "0002"}, {"busnum", "1"}, {"devnum", "5"}});
  Entry("1-4:1.0", {{"bInterfaceClass", "03"}, {"bInterfaceNumber", "00"}});
  const std::string nodes = root_ + "/nodes";
  fs::create_directories(nodes + "/001");
  std::ofstream(nodes + "/001/017");
  const auto system = UsbSystemCalls::Create(root_, nodes);
  ASSERT_TRUE(system);

  const auto devices = system->ListDevices(0x4E96);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].location, (UsbLocation{1, {2, 3}, 17}));
  EXPECT_EQ(devices[0].productId, 1);
  std::vector<std::uint8_t> interfaces = devices[0].hidInterfaces;
  std::sort(interfaces.begin(), interfaces.end());
  EXPECT_THAT(interfaces, ElementsAre(0, 10));
  EXPECT_EQ(system->AddressAt(1, {2, 3}), 17);
  EXPECT_EQ(system->AddressAt(1, {9}), std::nullopt);
  EXPECT_EQ(system->Open({1, {4}, 5}), UsbSystem::kNoUsbDevice);
}

}  // namespace
}  // namespace torva::backendtest
