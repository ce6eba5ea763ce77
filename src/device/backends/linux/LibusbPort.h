#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "ClaimedUsbInterface.h"
#include "../HandleTable.h"
#include "../RemovalWatcher.h"
#include "UsbSystem.h"
#include "device/HidPort.h"

namespace torva {

// The HID layer over libusb, for one vendor's devices: each call is the transfer that the
// Windows HID class driver makes for it. The output report is a SET_REPORT (Output) request
// on the control pipe and the input report a GET_REPORT (Input) request; Write and Read are
// interrupt transfers (Write falls back to SET_REPORT where the interface has no OUT
// endpoint). Report id 0 is not sent on the wire. While a device is open the kernel's HID
// driver is detached from its interface, and it is given back at the close.
//
// Paths name one attachment ("usb:1-2.3:5:0", UsbLocation.h). Opening a path that is open
// already shares the device, so the removal test can open it beside the update.
class LibusbPort final : public HidPort {
 public:
  // nullptr when libusb cannot start.
  static std::unique_ptr<LibusbPort> Create(std::uint16_t vendorId);
  LibusbPort(std::unique_ptr<UsbSystem> system, std::uint16_t vendorId);
  ~LibusbPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // Both are requests on the control pipe, whatever the interface's endpoints.
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  using Shared = std::shared_ptr<ClaimedUsbInterface>;

  bool Present(const UsbLocation& location);
  bool NodeOpens(const UsbLocation& location);
  // The claimed interface of `path`: the one open already, or a new claim.
  Shared Share(const std::string& path, const UsbInterfacePath& parsed);
  bool WithInterface(HidHandle handle, const std::function<bool(ClaimedUsbInterface&)>& call);

  std::unique_ptr<UsbSystem> system_;
  const std::uint16_t vendorId_;
  std::mutex openMutex_;  // one open at a time, so a path is claimed once
  std::map<std::string, std::weak_ptr<ClaimedUsbInterface>> claimed_;
  HandleTable<Shared> handles_;
  std::unique_ptr<RemovalWatcher> watcher_;
};

}  // namespace torva
