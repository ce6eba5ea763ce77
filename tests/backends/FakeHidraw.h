#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/backends/linux/HidrawSystem.h"

namespace torva::backendtest {

// The hidraw side's system calls as a table: attachments in sysfs, nodes in /dev, and a
// record of every hidapi call.
class FakeHidraw final : public HidrawSystem {
 public:
  struct Attachment {
    std::string sysPath;  // ends in hidraw/hidrawN; its node is /dev/hidrawN
    DeviceNumber number;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // udev's name of the USB device above it; empty for a HID device not on USB.
    std::string usbDevice{};
    // That USB device's serial number; empty for none.
    std::string usbSerial{};
  };
  struct Call {
    std::string name{};
    std::vector<std::uint8_t> bytes{};  // what a send carried
    std::size_t length = 0;             // what a read asked for
    int timeoutMs = 0;
    bool operator==(const Call&) const = default;
  };

  // The attachment appears, with its node.
  void Attach(const Attachment& attachment);
  // The attachment leaves, and its node with it.
  void Detach(const std::string& sysPath);
  // Puts a node in /dev by hand, as a stale or foreign one.
  void SetNode(const std::string& node, DeviceNumber number) { nodes_[node] = number; }
  // An input report waiting in the node's queue, taken by the next read before any other.
  void Queue(std::vector<std::uint8_t> report) { queued_.push_back(std::move(report)); }
  // Runs inside OpenNode before the node is looked at.
  std::function<void()> onOpen;
  // The bytes a read or an input report hands back, the report id counted where hidapi
  // counts it: all that was asked for, or this many.
  int readLength = -1;
  // When not 0, sends, reads and input reports fail, as hidapi does: -1 with errno set.
  int failingErrno = 0;

  const std::vector<Call>& Calls() const { return calls_; }
  int OpenNodes() const { return openNodes_; }

  std::vector<std::string> ListAttachments() override;
  std::optional<std::string> ReadAttribute(const std::string& path) override;
  std::optional<DeviceNumber> NodeNumber(const std::string& node) override;
  // Recorded as "udev usb_device above PATH".
  std::optional<std::string> UsbDeviceName(const std::string& path) override;
  std::optional<std::string> UsbDeviceSerial(const std::string& path) override;
  Device OpenNode(const std::string& node) override;
  void CloseNode(Device device) override;
  int Write(Device device, std::span<const std::uint8_t> report) override;
  int GetInputReport(Device device, std::span<std::uint8_t> report) override;
  int Read(Device device, std::span<std::uint8_t> into, int timeoutMs) override;

 private:
  int Failed() const;
  // How many of `asked` bytes a read hands back.
  std::size_t Answered(std::size_t asked) const;

  std::map<std::string, Attachment> attachments_;
  std::map<std::string, DeviceNumber> nodes_;
  std::vector<Call> calls_;
  std::deque<std::vector<std::uint8_t>> queued_;
  Device next_ = 1;
  int openNodes_ = 0;
};

}  // namespace torva::backendtest
