#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "UsbSystem.h"
#include "device/HidPort.h"

namespace torva {

// A HID interface of an open USB device, claimed from the kernel's HID driver for as long
// as this lives, and the transfers of the HID calls on it.
class ClaimedUsbInterface {
 public:
  // The wait of the control exchange, which has none of its own. USB gives a device 5 s to
  // complete a request with a data stage. (Write waits kWriteTimeoutMs, as on every backend.)
  static constexpr unsigned kControlTimeoutMs = 5000;

  // Opens the device and, when it is `vendorId`'s, detaches the kernel's driver from the
  // interface and claims it; nullptr, with everything given back, when any step fails.
  // `system` outlives the result.
  static std::unique_ptr<ClaimedUsbInterface> Claim(UsbSystem& system, const UsbInterfacePath& path,
                                                    std::uint16_t vendorId);
  ~ClaimedUsbInterface();
  ClaimedUsbInterface(const ClaimedUsbInterface&) = delete;
  ClaimedUsbInterface& operator=(const ClaimedUsbInterface&) = delete;

  const HidAttributes& Attributes() const { return attributes_; }
  const UsbLocation& Location() const { return path_.location; }
  // True once a transfer found the device gone.
  bool Gone() const { return gone_; }

  bool SetOutputReport(std::span<const std::uint8_t> report);
  bool GetInputReport(std::span<std::uint8_t> report);
  bool Write(std::span<const std::uint8_t> report);
  bool Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs);

 private:
  ClaimedUsbInterface(UsbSystem& system, UsbSystem::Device device, const UsbInterfacePath& path);
  bool TakeFromKernel();
  // Marks the device gone on LIBUSB_ERROR_NO_DEVICE, and notes a failed call's cause.
  int Noted(int result, const char* transfer);
  // Notes a transfer that moved fewer bytes than asked; false then.
  static bool Whole(int moved, std::size_t asked, const char* transfer);

  UsbSystem& system_;
  const UsbSystem::Device device_;
  const UsbInterfacePath path_;
  HidAttributes attributes_;
  UsbEndpoints endpoints_;
  bool detached_ = false;
  bool claimed_ = false;
  std::atomic<bool> gone_{false};
};

}  // namespace torva
