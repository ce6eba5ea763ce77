#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva {

// A character device's number, as sysfs writes it ("243:0") and stat reports it.
struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// The few system calls of the hidraw backend: sysfs for the attachments, stat for the nodes
// and hidapi for the I/O. The backend's own logic sits on top, so a test can put a table in
// their place and hold every call against it.
class HidrawSystem {
 public:
  using Device = std::uintptr_t;  // an open node; 0 for none
  static constexpr Device kNoNode = 0;

  virtual ~HidrawSystem() = default;

  // The sysfs paths of the hidraw devices present (…/0003:4E96:0001.0005/hidraw/hidraw0).
  virtual std::vector<std::string> ListAttachments() = 0;
  // A sysfs attribute file's contents; nullopt when it does not exist.
  virtual std::optional<std::string> ReadAttribute(const std::string& path) = 0;
  // The number of the character device at `node`; nullopt for anything else or nothing.
  virtual std::optional<DeviceNumber> NodeNumber(const std::string& node) = 0;
  // The name ("1-2.3") of the USB device above the device at sysfs path `path`, as udev
  // tells it: udev_device_get_parent_with_subsystem_devtype(…, "usb", "usb_device");
  // nullopt when there is none.
  virtual std::optional<std::string> UsbDeviceName(const std::string& path) = 0;
  // That USB device's serial number string (its sysfs attribute "serial", which the kernel
  // read from the string descriptor at enumeration); nullopt when it has none.
  virtual std::optional<std::string> UsbDeviceSerial(const std::string& path) = 0;

  virtual Device OpenNode(const std::string& node) = 0;  // hid_open_path
  virtual void CloseNode(Device device) = 0;             // hid_close
  // hidapi's results: the bytes moved, or -1.
  virtual int Write(Device device, std::span<const std::uint8_t> report) = 0;  // hid_write
  virtual int GetInputReport(Device device, std::span<std::uint8_t> report) = 0;
  virtual int Read(Device device, std::span<std::uint8_t> into, int timeoutMs) = 0;
};

}  // namespace torva
