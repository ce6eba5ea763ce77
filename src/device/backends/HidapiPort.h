/*
 * Maps handles to open hidapi devices and owns the thread that hears removals; Create is the way
 * in, since hidapi has to be started before a port exists.
 */
#pragma once

#include <memory>

#include "HandleTable.h"
#include "device/HidPort.h"

// Declared here so that users of the port need not include hidapi's header.
struct hid_device_;

namespace torva {

// The HID layer over hidapi's hidraw backend, with removal notices from udev.
class HidapiPort final : public HidPort {
 public:
  // nullptr when hidapi cannot start.
  static std::unique_ptr<HidapiPort> Create();
  ~HidapiPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;

 private:
  // Complete only in the source file, which is why the destructor is defined there.
  class UdevWatcher;
  HidapiPort();

  HandleTable<hid_device_*> devices_;
  std::unique_ptr<UdevWatcher> watcher_;
};

}  // namespace torva
