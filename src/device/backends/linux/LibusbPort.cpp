#include "LibusbPort.h"

#include <algorithm>

#include "DevNodeSource.h"
#include "UdevSource.h"
#include "UsbSystemCalls.h"

namespace torva {
namespace {

constexpr const char* kUsbSubsystem = "usb";
constexpr const char* kUsbDeviceType = "usb_device";
constexpr const char* kNodeDirectory = "/dev";

// Removals from udev where its daemon runs, else from the device nodes under /dev/bus/usb.
std::unique_ptr<RemovalWatcher> MakeUsbWatcher() {
  std::vector<std::unique_ptr<NoticeSource>> sources;
  sources.push_back(std::make_unique<UdevSource>(kUsbSubsystem, kUsbDeviceType));
  sources.push_back(std::make_unique<DevNodeSource>(
      kNodeDirectory, std::vector<std::string>{"bus", "usb", "*", "*"}));
  return std::make_unique<FirstSourceWatcher>(std::move(sources));
}

}  // namespace

std::unique_ptr<LibusbPort> LibusbPort::Create(std::uint16_t vendorId) {
  auto system = UsbSystemCalls::Create();
  return system ? std::make_unique<LibusbPort>(std::move(system), vendorId) : nullptr;
}

LibusbPort::LibusbPort(std::unique_ptr<UsbSystem> system, std::uint16_t vendorId)
    : system_(std::move(system)), vendorId_(vendorId), watcher_(MakeUsbWatcher()) {}

LibusbPort::~LibusbPort() {
  watcher_.reset();
  for (HidHandle handle : handles_.Handles()) Close(handle);
}

// One entry for each HID interface, sorted by path so the order stays the same from one
// call to the next.
std::optional<std::vector<HidInterfaceInfo>> LibusbPort::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces;
  for (const UsbHidDevice& device : system_->ListDevices(vendorId_)) {
    for (const std::uint8_t interface : device.hidInterfaces) {
      interfaces.push_back(
          {FormatUsbPath({device.location, interface}), device.vendorId, device.productId});
    }
  }
  std::sort(interfaces.begin(), interfaces.end(),
            [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
  return interfaces;
}

// The address is the attachment's for as long as it is there; another device at the same
// place has another address.
bool LibusbPort::Present(const UsbLocation& location) {
  return system_->AddressAt(location.bus, location.ports) == location.address;
}

// As a device leaves, the kernel deletes its node first, and sysfs still shows it at its
// address for a moment after; a transfer fails only once one is tried. A removal test that
// shares the claimed interface in that gap must not find the device there, so the shared
// interface counts only while its node still opens.
bool LibusbPort::NodeOpens(const UsbLocation& location) {
  const UsbSystem::Device device = system_->Open(location);
  if (device == UsbSystem::kNoUsbDevice) return false;
  system_->Close(device);
  return true;
}

HidHandle LibusbPort::Open(const std::string& path) {
  const auto parsed = ParseUsbPath(path);
  if (!parsed) return kInvalidHandle;
  Shared claimed = Share(path, *parsed);
  return claimed ? handles_.Add(std::move(claimed)) : kInvalidHandle;
}

// The device node is named by bus and address alone, so the device found there counts as
// the attachment only while that address is the one at its place, before the open (so that
// no other device is touched) and after it (so that none came in between).
LibusbPort::Shared LibusbPort::Share(const std::string& path, const UsbInterfacePath& parsed) {
  std::lock_guard lock(openMutex_);
  std::erase_if(claimed_, [](const auto& entry) { return entry.second.expired(); });
  if (!Present(parsed.location)) return nullptr;
  if (const auto open = claimed_.find(path); open != claimed_.end()) {
    const Shared shared = open->second.lock();
    return shared && !shared->Gone() && NodeOpens(parsed.location) ? shared : nullptr;
  }
  Shared claimed = ClaimedUsbInterface::Claim(*system_, parsed, vendorId_);
  if (!claimed || !Present(parsed.location)) return nullptr;
  claimed_[path] = claimed;
  return claimed;
}

bool LibusbPort::WithInterface(HidHandle handle,
                               const std::function<bool(ClaimedUsbInterface&)>& call) {
  return handles_.With(handle, [&](Shared& claimed) { return call(*claimed); });
}

bool LibusbPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return WithInterface(handle, [&](ClaimedUsbInterface& claimed) {
    attributes = claimed.Attributes();
    return true;
  });
}

bool LibusbPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return WithInterface(handle, [&](ClaimedUsbInterface& c) { return c.SetOutputReport(report); });
}

bool LibusbPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return WithInterface(handle, [&](ClaimedUsbInterface& c) { return c.GetInputReport(report); });
}

bool LibusbPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return WithInterface(handle, [&](ClaimedUsbInterface& c) { return c.Write(report); });
}

bool LibusbPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return WithInterface(handle, [&](ClaimedUsbInterface& c) { return c.Read(report, timeoutMs); });
}

// The last handle on an interface gives it back to the kernel as it goes, under the open
// lock, so that an open of the same path never meets a release half done.
void LibusbPort::Close(HidHandle handle) {
  std::optional<Shared> closed = handles_.Remove(handle);
  std::lock_guard lock(openMutex_);
  closed.reset();
}

// The path names the place itself.
std::optional<std::string> LibusbPort::PlaceOf(const std::string& path) {
  const auto parsed = ParseUsbPath(path);
  return parsed ? std::optional(parsed->location.Place()) : std::nullopt;
}

// A device open for an update elsewhere answers the string request all the same: it is a
// control transfer on endpoint 0, which needs no claimed interface.
std::optional<std::string> LibusbPort::SerialOf(const std::string& path) {
  const auto parsed = ParseUsbPath(path);
  if (!parsed) return std::nullopt;
  const UsbSystem::Device device = system_->Open(parsed->location);
  if (device == UsbSystem::kNoUsbDevice) return std::nullopt;
  auto serial = system_->SerialNumber(device);
  system_->Close(device);
  return serial;
}

bool LibusbPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva
