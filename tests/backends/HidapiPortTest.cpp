#include <gtest/gtest.h>

#include <fstream>

#include "EmulatorProcess.h"
#include "device/Framing.h"
#include "device/backends/EmulatorClientPort.h"
#include "device/backends/HidPortFactory.h"
#include "device/backends/HidapiPort.h"

namespace torva::backendtest {
namespace {

TEST(HidapiPortTest, EnumerationIsStableFromOneCallToTheNext) {
  const auto port = HidapiPort::Create();
  ASSERT_TRUE(port);
  const auto first = port->Enumerate();
  const auto second = port->Enumerate();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  ASSERT_EQ(first->size(), second->size());
  for (std::size_t i = 0; i < first->size(); ++i) EXPECT_EQ((*first)[i].path, (*second)[i].path);
}

// A file that opens but is no hidraw node crashes hidapi 0.13 if it gets that far.
TEST(HidapiPortTest, PathsThatAreNoHidInterfaceFailCleanly) {
  const auto port = HidapiPort::Create();
  ASSERT_TRUE(port);
  const std::string directory = EmulatorProcess::TemporaryDirectory();
  const std::string file = directory + "/not-a-device";
  std::ofstream(file) << "x";
  for (const std::string& path : {std::string(), std::string("/nonexistent/hidraw9"), file,
                                  std::string("/dev/null"), directory}) {
    EXPECT_EQ(port->Open(path), kInvalidHandle) << path;
  }
  ::unlink(file.c_str());
  ::rmdir(directory.c_str());
}

TEST(HidapiPortTest, CallsOnHandlesThatAreNotOpenFail) {
  const auto port = HidapiPort::Create();
  ASSERT_TRUE(port);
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

TEST(HidapiPortTest, RemovalWatchStopsWhenAsked) {
  const auto port = HidapiPort::Create();
  ASSERT_TRUE(port);
  port->WatchRemovals([] {});  // udev may be absent in a container; stopping must work either way
  EXPECT_TRUE(port->WatchRemovals({}));
}

TEST(HidPortFactoryTest, EmulatorVariableChoosesTheEmulatorClient) {
  ::setenv(kHidEmulatorVariable, "/tmp/some.sock", 1);
  const auto emulated = MakeHidPort();
  EXPECT_NE(dynamic_cast<EmulatorClientPort*>(emulated.get()), nullptr);
  ::setenv(kHidEmulatorVariable, "", 1);
  const auto empty = MakeHidPort();
  EXPECT_NE(dynamic_cast<HidapiPort*>(empty.get()), nullptr);
  ::unsetenv(kHidEmulatorVariable);
  const auto real = MakeHidPort();
  EXPECT_NE(dynamic_cast<HidapiPort*>(real.get()), nullptr);
}

}  // namespace
}  // namespace torva::backendtest
