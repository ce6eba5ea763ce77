#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "UsbLocation.h"

namespace torva {

// An attached USB device of the vendor asked for, with the numbers of its HID interfaces.
struct UsbHidDevice {
  UsbLocation location;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::vector<std::uint8_t> hidInterfaces;
};

// An interface's interrupt endpoints; 0 where it has none.
struct UsbEndpoints {
  std::uint8_t in = 0;
  std::uint16_t inMaxPacket = 0;
  std::uint8_t out = 0;
};

// The setup stage of a control transfer.
struct UsbControlSetup {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
};

// libusb's results that the backend tells apart; every other negative value is a failure.
inline constexpr int kUsbSuccess = 0;
inline constexpr int kUsbErrorNoDevice = -4;
inline constexpr int kUsbErrorTimeout = -7;

// libusb's name of one of its results ("LIBUSB_ERROR_PIPE"), for a failure's cause.
const char* UsbErrorName(int result);

// The few calls of the libusb backend: sysfs for the devices present and libusb for the
// rest. The backend's own logic sits on top, so that a test can put a table in their place
// and hold each HID call against the transfer it makes.
class UsbSystem {
 public:
  using Device = std::uintptr_t;  // an open device; 0 for none
  static constexpr Device kNoUsbDevice = 0;

  virtual ~UsbSystem() = default;

  // The vendor's devices whose node this process may open.
  virtual std::vector<UsbHidDevice> ListDevices(std::uint16_t vendorId) = 0;
  // The address of the device now at this bus and port chain; nullopt when there is none.
  virtual std::optional<std::uint8_t> AddressAt(std::uint8_t bus,
                                                const std::vector<std::uint8_t>& ports) = 0;

  // Opens the device node of the location's bus and address.
  virtual Device Open(const UsbLocation& location) = 0;
  virtual std::optional<std::pair<std::uint16_t, std::uint16_t>> DeviceIds(Device device) = 0;
  // The string its device descriptor's iSerialNumber names, read from the device;
  // nullopt when it names none or the read fails.
  virtual std::optional<std::string> SerialNumber(Device device) = 0;
  virtual std::optional<UsbEndpoints> Endpoints(Device device, std::uint8_t interface) = 0;
  // 1 when a kernel driver holds the interface, 0 when none does, or a negative error.
  virtual int KernelDriverActive(Device device, std::uint8_t interface) = 0;
  virtual int DetachKernelDriver(Device device, std::uint8_t interface) = 0;
  virtual int AttachKernelDriver(Device device, std::uint8_t interface) = 0;
  virtual int ClaimInterface(Device device, std::uint8_t interface) = 0;
  virtual int ReleaseInterface(Device device, std::uint8_t interface) = 0;
  // The bytes moved by the data stage, or a negative error.
  virtual int ControlTransfer(Device device, const UsbControlSetup& setup,
                              std::span<std::uint8_t> data, unsigned timeoutMs) = 0;
  // 0 or a negative error; `transferred` holds what moved either way.
  virtual int InterruptTransfer(Device device, std::uint8_t endpoint, std::span<std::uint8_t> data,
                                int& transferred, unsigned timeoutMs) = 0;
  virtual void Close(Device device) = 0;
};

}  // namespace torva
