#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/backends/linux/UsbSystem.h"

namespace torva::backendtest {

// The libusb backend's calls as a table: the devices on the bus, and every call made, each
// written as one line ("control type=0x21 request=0x09 …") so that a test can hold the
// whole sequence against the transfers it expects.
class FakeUsb final : public UsbSystem {
 public:
  struct Device {
    UsbHidDevice listed;
    std::map<std::uint8_t, UsbEndpoints> endpoints;  // by interface
    bool driverActive = true;
    bool claimFails = false;
    std::string serialNumber{};  // empty: its descriptor names none
  };

  void Plug(const Device& device);
  // The device leaves the bus; calls on it open already fail with "no device".
  void Unplug(const UsbLocation& location);
  // The device's node goes while sysfs still lists it, as at the start of a removal: it no
  // longer opens, and calls on it open already fail with "no device".
  void RemoveNode(const UsbLocation& location);
  // Bytes a read (interrupt or control) hands back: all that was asked for, or this many;
  // `result` is what an interrupt read returns.
  void SetReadLength(int length, int result = kUsbSuccess);

  std::vector<std::string> Calls() const;
  void ClearCalls();
  // The bytes of each transfer out, in order.
  std::vector<std::vector<std::uint8_t>> Sent() const;
  int OpenDevices() const;

  std::vector<UsbHidDevice> ListDevices(std::uint16_t vendorId) override;
  std::optional<std::uint8_t> AddressAt(std::uint8_t bus,
                                        const std::vector<std::uint8_t>& ports) override;
  UsbSystem::Device Open(const UsbLocation& location) override;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> DeviceIds(UsbSystem::Device d) override;
  std::optional<std::string> SerialNumber(UsbSystem::Device d) override;
  std::optional<UsbEndpoints> Endpoints(UsbSystem::Device d, std::uint8_t interface) override;
  int KernelDriverActive(UsbSystem::Device d, std::uint8_t interface) override;
  int DetachKernelDriver(UsbSystem::Device d, std::uint8_t interface) override;
  int AttachKernelDriver(UsbSystem::Device d, std::uint8_t interface) override;
  int ClaimInterface(UsbSystem::Device d, std::uint8_t interface) override;
  int ReleaseInterface(UsbSystem::Device d, std::uint8_t interface) override;
  int ControlTransfer(UsbSystem::Device d, const UsbControlSetup& setup,
                      std::span<std::uint8_t> data, unsigned timeoutMs) override;
  int InterruptTransfer(UsbSystem::Device d, std::uint8_t endpoint, std::span<std::uint8_t> data,
                        int& transferred, unsigned timeoutMs) override;
  void Close(UsbSystem::Device d) override;

 private:
  // The device an open handle reaches, or null once it has left the bus.
  Device* Reached(UsbSystem::Device d);
  int Record(const std::string& call, UsbSystem::Device d);
  // How many of `asked` bytes a read hands back.
  int Answered(std::size_t asked) const;

  mutable std::mutex mutex_;
  std::map<std::string, Device> devices_;  // by place
  std::set<std::string> nodeless_;         // places whose device has lost its node
  std::map<UsbSystem::Device, UsbLocation> open_;
  std::vector<std::string> calls_;
  std::vector<std::vector<std::uint8_t>> sent_;
  UsbSystem::Device next_ = 1;
  int readLength_ = -1;
  int readResult_ = kUsbSuccess;
};

}  // namespace torva::backendtest
