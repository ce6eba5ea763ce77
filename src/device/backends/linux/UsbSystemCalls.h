#pragma once

#include <memory>
#include <string>

#include "UsbSystem.h"

struct libusb_context;

namespace torva {

// The libusb backend's calls as they are. Devices are listed from sysfs and opened through
// their node, which libusb then wraps: libusb's own device list follows udev's monitor,
// which never hears anything where no udev daemon runs, so it would never see the device
// that re-attaches after the hand-over.
class UsbSystemCalls final : public UsbSystem {
 public:
  static constexpr const char* kSysDevices = "/sys/bus/usb/devices";
  static constexpr const char* kDevBus = "/dev/bus/usb";

  // nullptr when libusb cannot start.
  static std::unique_ptr<UsbSystemCalls> Create(std::string sysDevices = kSysDevices,
                                                std::string devBus = kDevBus);
  ~UsbSystemCalls() override;

  std::vector<UsbHidDevice> ListDevices(std::uint16_t vendorId) override;
  std::optional<std::uint8_t> AddressAt(std::uint8_t bus,
                                        const std::vector<std::uint8_t>& ports) override;
  Device Open(const UsbLocation& location) override;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> DeviceIds(Device device) override;
  std::optional<std::string> SerialNumber(Device device) override;
  std::optional<UsbEndpoints> Endpoints(Device device, std::uint8_t interface) override;
  int KernelDriverActive(Device device, std::uint8_t interface) override;
  int DetachKernelDriver(Device device, std::uint8_t interface) override;
  int AttachKernelDriver(Device device, std::uint8_t interface) override;
  int ClaimInterface(Device device, std::uint8_t interface) override;
  int ReleaseInterface(Device device, std::uint8_t interface) override;
  int ControlTransfer(Device device, const UsbControlSetup& setup, std::span<std::uint8_t> data,
                      unsigned timeoutMs) override;
  int InterruptTransfer(Device device, std::uint8_t endpoint, std::span<std::uint8_t> data,
                        int& transferred, unsigned timeoutMs) override;
  void Close(Device device) override;

 private:
  UsbSystemCalls(libusb_context* context, std::string sysDevices, std::string devBus);
  std::optional<UsbHidDevice> ReadDevice(const std::string& name, std::uint16_t vendorId);
  std::vector<std::uint8_t> HidInterfacesOf(const std::string& name);
  std::string NodeOf(const UsbLocation& location) const;
  bool NodeMayOpen(const UsbLocation& location) const;

  libusb_context* context_;
  const std::string sysDevices_;
  const std::string devBus_;
};

}  // namespace torva
