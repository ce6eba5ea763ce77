#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>

#include "device/Framing.h"

namespace torva::floor {

// The vendor's device with one product id, found in sysfs, opened by its usbfs node and
// wrapped for libusb (no discovery of libusb's own: without a udev daemon its list would not
// see the device come back in OTA mode), its HID interface taken from the kernel's driver.
// Reports carry report id 0 in byte 0, which never goes on the wire.
class ClaimedDevice {
 public:
  // Null while no such device is present or its node does not open yet.
  static std::unique_ptr<ClaimedDevice> Open(libusb_context* context, std::uint16_t productId);
  ~ClaimedDevice();
  ClaimedDevice(const ClaimedDevice&) = delete;
  ClaimedDevice& operator=(const ClaimedDevice&) = delete;

  // The control exchange: SET_REPORT of the 64 frame bytes, GET_REPORT of 32 answer bytes.
  bool SetReport(const Report& out);
  bool GetReport(Report& in);
  // The stream exchange on the interrupt pipes; a read takes one packet.
  bool WriteInterrupt(const Report& out);
  bool ReadInterrupt(Report& in, unsigned timeoutMs);

 private:
  ClaimedDevice(int fd, libusb_device_handle* handle) : fd_(fd), handle_(handle) {}
  bool Claim();

  int fd_;
  libusb_device_handle* handle_;
  std::uint8_t in_ = 0;
  std::uint8_t out_ = 0;
  bool claimed_ = false;
};

}  // namespace torva::floor
