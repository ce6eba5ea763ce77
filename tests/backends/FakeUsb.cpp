/*
 * Simulates a USB bus whose devices are keyed by place, while each open handle remembers the full
 * location it was opened at. Calls on a handle compare the two, so a handle stops working once its
 * device is unplugged, loses its node or comes back at another address. Transfers and driver calls
 * are logged as text, and outgoing bytes are kept separately. Public methods take the one mutex;
 * Reached, Record and Answered expect it to be held already, and locking it again inside them
 * would deadlock.
 */
#include "FakeUsb.h"

#include <algorithm>
#include <cstdio>

namespace torva::backendtest {
namespace {

std::string Hex(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", width, value);
  return text;
}

}  // namespace

void FakeUsb::Plug(const Device& device) {
  std::lock_guard lock(mutex_);
  devices_[device.listed.location.Place()] = device;
  // A lost node is remembered by place and outlasts Unplug, so plugging in again must clear it
  // before the new device can open.
  nodeless_.erase(device.listed.location.Place());
}

void FakeUsb::RemoveNode(const UsbLocation& location) {
  std::lock_guard lock(mutex_);
  // The device stays in devices_, so ListDevices and AddressAt go on reporting it.
  nodeless_.insert(location.Place());
}

void FakeUsb::Unplug(const UsbLocation& location) {
  std::lock_guard lock(mutex_);
  // Handles stay in open_ until Close, so OpenDevices still counts those left open on a device
  // that has gone.
  devices_.erase(location.Place());
}

void FakeUsb::SetReadLength(int length, int result) {
  std::lock_guard lock(mutex_);
  readLength_ = length;
  readResult_ = result;
}

std::vector<std::string> FakeUsb::Calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, which stays valid while other threads go on adding calls.
  return calls_;
}

void FakeUsb::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  sent_.clear();
}

std::vector<std::vector<std::uint8_t>> FakeUsb::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

int FakeUsb::OpenDevices() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_.size());
}

std::vector<UsbHidDevice> FakeUsb::ListDevices(std::uint16_t vendorId) {
  std::lock_guard lock(mutex_);
  std::vector<UsbHidDevice> listed;
  // The map is ordered by place, so the list does not depend on the order of plugging.
  for (const auto& entry : devices_) {
    if (entry.second.listed.vendorId == vendorId) listed.push_back(entry.second.listed);
  }
  return listed;
}

std::optional<std::uint8_t> FakeUsb::AddressAt(std::uint8_t bus,
                                               const std::vector<std::uint8_t>& ports) {
  std::lock_guard lock(mutex_);
  // The address 0 is a filler: the lookup relies on Place giving the same string whatever the
  // address.
  const auto found = devices_.find(UsbLocation{bus, ports, 0}.Place());
  if (found == devices_.end()) return std::nullopt;
  return found->second.listed.location.address;
}

// Like the node /dev/bus/usb/BBB/AAA: whichever device has that bus and address now.
UsbSystem::Device FakeUsb::Open(const UsbLocation& location) {
  std::lock_guard lock(mutex_);
  calls_.push_back("open " + std::to_string(location.bus) + "/" + std::to_string(location.address));
  for (const auto& entry : devices_) {
    const UsbLocation& at = entry.second.listed.location;
    if (at.bus == location.bus && at.address == location.address && !nodeless_.count(entry.first)) {
      // Stores the location found in the table, not the one asked for. Asking for ports {2} at
      // address 5 opens the device on ports {4} if that one now has address 5 on the same bus.
      open_[next_] = at;
      return next_++;
    }
  }
  return kNoUsbDevice;
}

// The pointer leads into devices_ and holds only while the mutex does. A device opened at address
// 17 and plugged in again at the same place as 18 is found by place, but its location differs, so
// the old handle gets null.
FakeUsb::Device* FakeUsb::Reached(UsbSystem::Device d) {
  const auto open = open_.find(d);
  if (open == open_.end()) return nullptr;
  const auto found = devices_.find(open->second.Place());
  if (found == devices_.end() || !(found->second.listed.location == open->second) ||
      nodeless_.count(found->first)) {
    return nullptr;
  }
  return &found->second;
}

int FakeUsb::Record(const std::string& call, UsbSystem::Device d) {
  // Logged before the check, so attempts on a device that has gone appear in the record too.
  calls_.push_back(call);
  return Reached(d) ? kUsbSuccess : kUsbErrorNoDevice;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> FakeUsb::DeviceIds(UsbSystem::Device d) {
  std::lock_guard lock(mutex_);
  const Device* device = Reached(d);
  if (!device) return std::nullopt;
  return std::pair{device->listed.vendorId, device->listed.productId};
}

std::optional<std::string> FakeUsb::SerialNumber(UsbSystem::Device d) {
  std::lock_guard lock(mutex_);
  const Device* device = Reached(d);
  if (!device || device->serialNumber.empty()) return std::nullopt;
  return device->serialNumber;
}

std::optional<UsbEndpoints> FakeUsb::Endpoints(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  const Device* device = Reached(d);
  if (!device || !device->endpoints.count(interface)) return std::nullopt;
  return device->endpoints.at(interface);
}

int FakeUsb::KernelDriverActive(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  const int result = Record("kernel-driver-active " + std::to_string(interface), d);
  // The second Reached cannot return null, because the lock has been held since Record succeeded.
  return result == kUsbSuccess ? (Reached(d)->driverActive ? 1 : 0) : result;
}

int FakeUsb::DetachKernelDriver(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  const int result = Record("detach " + std::to_string(interface), d);
  // The flag belongs to the whole device: detaching interface 0 makes interface 1 report no active
  // driver as well.
  if (result == kUsbSuccess) Reached(d)->driverActive = false;
  return result;
}

int FakeUsb::AttachKernelDriver(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  const int result = Record("attach " + std::to_string(interface), d);
  if (result == kUsbSuccess) Reached(d)->driverActive = true;
  return result;
}

int FakeUsb::ClaimInterface(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  const int result = Record("claim " + std::to_string(interface), d);
  // A missing device wins over a failing claim: "no device" is returned before claimFails is
  // looked at.
  return result == kUsbSuccess && Reached(d)->claimFails ? -6 : result;  // LIBUSB_ERROR_BUSY
}

int FakeUsb::ReleaseInterface(UsbSystem::Device d, std::uint8_t interface) {
  std::lock_guard lock(mutex_);
  return Record("release " + std::to_string(interface), d);
}

// Answers bytes 0xD0, 0xD1, … to a request that reads.
int FakeUsb::ControlTransfer(UsbSystem::Device d, const UsbControlSetup& setup,
                             std::span<std::uint8_t> data, unsigned timeoutMs) {
  std::lock_guard lock(mutex_);
  const int result =
      Record("control type=" + Hex(setup.requestType, 2) + " request=" + Hex(setup.request, 2) +
                 " value=" + Hex(setup.value, 4) + " index=" + std::to_string(setup.index) +
                 " length=" + std::to_string(data.size()) + " timeout=" + std::to_string(timeoutMs),
             d);
  if (result != kUsbSuccess) return result;
  // The top bit of the request type gives the direction: 0x21 has it clear and sends, 0xA1 has it
  // set and reads.
  if ((setup.requestType & 0x80) == 0) {
    sent_.emplace_back(data.begin(), data.end());
    return static_cast<int>(data.size());
  }
  // Only the length set by SetReadLength applies here; its result is left to interrupt reads.
  const int count = Answered(data.size());
  for (int i = 0; i < count; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xD0 + i);
  return count;
}

int FakeUsb::Answered(std::size_t asked) const {
  // With a read length of 3, asking for 8 bytes gives 3 and asking for 2 gives 2, so the caller's
  // buffer is not overrun.
  return readLength_ < 0 ? static_cast<int>(asked) : std::min(readLength_, static_cast<int>(asked));
}

// Answers bytes 0xE0, 0xE1, … to a read.
int FakeUsb::InterruptTransfer(UsbSystem::Device d, std::uint8_t endpoint,
                               std::span<std::uint8_t> data, int& transferred, unsigned timeoutMs) {
  std::lock_guard lock(mutex_);
  // Cleared first, so a call that fails for want of a device reports no bytes moved.
  transferred = 0;
  const int result =
      Record("interrupt endpoint=" + Hex(endpoint, 2) + " length=" + std::to_string(data.size()) +
                 " timeout=" + std::to_string(timeoutMs),
             d);
  if (result != kUsbSuccess) return result;
  if ((endpoint & 0x80) == 0) {
    sent_.emplace_back(data.begin(), data.end());
    transferred = static_cast<int>(data.size());
    return kUsbSuccess;
  }
  transferred = Answered(data.size());
  for (int i = 0; i < transferred; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xE0 + i);
  // The bytes are filled in even when this is an error. After SetReadLength(3, error), a read of 8
  // stores 0xE0 to 0xE2, sets transferred to 3 and returns the error, so a test can pair a partial
  // read with a failure.
  return readResult_;
}

void FakeUsb::Close(UsbSystem::Device d) {
  std::lock_guard lock(mutex_);
  calls_.push_back("close");
  // Does not ask whether the device is still reached, so a handle can be closed after an unplug;
  // erasing an unknown handle changes nothing.
  open_.erase(d);
}

}  // namespace torva::backendtest
