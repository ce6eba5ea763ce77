/*
 * Gives the emulator tests a bus, a way to plug and open a device, and a scripted host that talks
 * through the latest handle. Opening another device replaces the handle and the host but closes
 * nothing.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HostScript.h"
#include "emulator/EmulatedBus.h"

namespace torva::emutest {

// Bounds waits that should end much sooner, so a lost event fails the test instead of hanging it.
inline constexpr auto kHangGuard = std::chrono::seconds(10);

// A bus with one device opened on it and a host speaking to it.
class BusFixture : public ::testing::Test {
 protected:
  emu::DeviceId PlugAndOpen(const emu::DeviceConfig& config = {}) {
    const emu::DeviceId id = bus_.Plug(config);
    OpenDevice(id);
    return id;
  }
  emu::DeviceId PlugAndOpen(const emu::Faults& faults) {
    emu::DeviceConfig config;
    config.faults = faults;
    return PlugAndOpen(config);
  }
  void OpenDevice(emu::DeviceId id) {
    handle_ = bus_.Open(bus_.Device(id).Path());
    // A failed assertion leaves only this method; the calling test runs on.
    ASSERT_NE(handle_, kInvalidHandle);
    host_ = std::make_unique<ScriptedHost>(bus_, handle_);
  }
  std::vector<emu::ViolationKind> ViolationKinds(emu::DeviceId id) {
    std::vector<emu::ViolationKind> kinds;
    for (const auto& violation : bus_.Device(id).Violations()) kinds.push_back(violation.kind);
    return kinds;
  }

  // Declared first and so destroyed last, after the host built on it.
  emu::EmulatedBus bus_;
  HidHandle handle_ = kInvalidHandle;
  std::unique_ptr<ScriptedHost> host_;
};

inline std::string Describe(const std::vector<emu::Violation>& violations) {
  std::string text;
  for (const auto& violation : violations)
    text += std::string(emu::ViolationName(violation.kind)) + ": " + violation.detail + "\n";
  return text;
}

}  // namespace torva::emutest
