/*
 * Forwards each call to the filesystem, libudev or hidapi and keeps no state of its own, apart
 * from tying hidapi's start and end to the object's lifetime.
 */
#pragma once

#include <memory>

#include "HidrawSystem.h"

namespace torva {

// The hidraw backend's system calls as they are: sysfs, stat and hidapi.
class HidrawSystemCalls final : public HidrawSystem {
 public:
  // nullptr when hidapi cannot start.
  static std::unique_ptr<HidrawSystemCalls> Create();
  // Runs hid_exit, so nodes still open must go through CloseNode first.
  ~HidrawSystemCalls() override;

  // Skips an entry whose link no longer resolves; without the class directory the list is empty.
  std::vector<std::string> ListAttachments() override;
  std::optional<std::string> ReadAttribute(const std::string& path) override;
  std::optional<DeviceNumber> NodeNumber(const std::string& node) override;
  std::optional<std::string> UsbDeviceName(const std::string& path) override;
  std::optional<std::string> UsbDeviceSerial(const std::string& path) override;
  Device OpenNode(const std::string& node) override;
  void CloseNode(Device device) override;
  int Write(Device device, std::span<const std::uint8_t> report) override;
  int GetInputReport(Device device, std::span<std::uint8_t> report) override;
  int Read(Device device, std::span<std::uint8_t> into, int timeoutMs) override;

 private:
  // Private, so that an object exists only after Create's hid_init succeeded.
  HidrawSystemCalls() = default;
};

}  // namespace torva
