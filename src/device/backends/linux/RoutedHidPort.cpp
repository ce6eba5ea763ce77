#include "RoutedHidPort.h"

#include <algorithm>

#include "HidapiPort.h"
#include "LibusbPort.h"
#include "UsbLocation.h"

namespace torva {

RoutedHidPort::RoutedHidPort(std::unique_ptr<HidPort> usb, std::unique_ptr<HidPort> hidraw,
                             std::uint16_t vendorId, std::function<void(const std::string&)> notice)
    : usb_(std::move(usb)),
      hidraw_(std::move(hidraw)),
      vendorId_(vendorId),
      notice_(std::move(notice)) {}

RoutedHidPort::~RoutedHidPort() {
  for (HidHandle handle : routes_.Handles()) Close(handle);
}

// The libusb side first, then every hidraw interface but those of a device that the libusb
// side lists: that side lists only the devices whose USB node this process may open, and a
// device it lists is served there alone. An open there can fail for a moment while the
// device is still being set up after it attached (the kernel's HID driver binding to it, the
// node not yet made); the search then finds nothing and looks again at its next poll, rather
// than taking the same device through hidraw, which may send the control exchange on the
// interrupt pipe. The hidraw side is listed first: a hidraw node comes only after its
// device's USB node, so a device whose hidraw interface is listed here is listed on the
// libusb side too, unless it has left meanwhile.
std::optional<std::vector<HidInterfaceInfo>> RoutedHidPort::Enumerate() {
  auto hidraw = hidraw_ ? hidraw_->Enumerate() : std::nullopt;
  auto listed = usb_ ? usb_->Enumerate() : std::nullopt;
  if (!listed) return hidraw;
  if (hidraw) {
    std::erase_if(*hidraw,
                  [&](const HidInterfaceInfo& info) { return ServedByUsb(info, *listed); });
    listed->insert(listed->end(), hidraw->begin(), hidraw->end());
  }
  return listed;
}

// Only the vendor's interfaces can be the same device as one on the libusb side, and only
// their places are asked for.
bool RoutedHidPort::ServedByUsb(const HidInterfaceInfo& hidraw,
                                const std::vector<HidInterfaceInfo>& usb) {
  if (hidraw.vendorId != vendorId_) return false;
  const auto place = hidraw_->PlaceOf(hidraw.path);
  return place && std::any_of(usb.begin(), usb.end(), [&](const HidInterfaceInfo& info) {
           return usb_->PlaceOf(info.path) == place;
         });
}

HidPort* RoutedHidPort::PortFor(const std::string& path) const {
  return IsUsbPath(path) ? usb_.get() : hidraw_.get();
}

HidHandle RoutedHidPort::Open(const std::string& path) {
  HidPort* port = PortFor(path);
  if (!port) return kInvalidHandle;
  const HidHandle inner = port->Open(path);
  if (inner == kInvalidHandle || inner == kNoDevice) return kInvalidHandle;
  if (port == hidraw_.get()) NoteHidrawFallback(inner);
  return routes_.Add({port, inner});
}

void RoutedHidPort::NoteHidrawFallback(HidHandle handle) {
  HidAttributes attributes;
  if (notice_.Given() || !hidraw_->GetAttributes(handle, attributes) ||
      attributes.vendorId != vendorId_) {
    return;
  }
  notice_.Give(kHidrawFallbackNotice);
}

bool RoutedHidPort::Routed(HidHandle handle, const std::function<bool(HidPort&, HidHandle)>& call) {
  return routes_.With(handle, [&](Route& route) { return call(*route.port, route.handle); });
}

bool RoutedHidPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return Routed(handle, [&](HidPort& port, HidHandle inner) {
    return port.GetAttributes(inner, attributes);
  });
}

bool RoutedHidPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return Routed(
      handle, [&](HidPort& port, HidHandle inner) { return port.SetOutputReport(inner, report); });
}

bool RoutedHidPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return Routed(handle,
                [&](HidPort& port, HidHandle inner) { return port.GetInputReport(inner, report); });
}

std::optional<std::string> RoutedHidPort::ControlExchangeMisroute(HidHandle handle) {
  std::optional<std::string> misroute;
  routes_.Ask(handle,
              [&](Route& route) { misroute = route.port->ControlExchangeMisroute(route.handle); });
  return misroute;
}

bool RoutedHidPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return Routed(handle, [&](HidPort& port, HidHandle inner) { return port.Write(inner, report); });
}

bool RoutedHidPort::Read(HidHandle handle, std::span<std::uint8_t> report,
                         std::uint32_t timeoutMs) {
  return Routed(
      handle, [&](HidPort& port, HidHandle inner) { return port.Read(inner, report, timeoutMs); });
}

void RoutedHidPort::Close(HidHandle handle) {
  if (const auto route = routes_.Remove(handle)) route->port->Close(route->handle);
}

// Each side hears the removals of its own kind of node.
bool RoutedHidPort::WatchRemovals(std::function<void()> onRemoval) {
  bool watching = true;
  for (HidPort* port : {usb_.get(), hidraw_.get()}) {
    if (port && !port->WatchRemovals(onRemoval)) watching = false;
  }
  return watching;
}

// Both sides name places as sysfs does, so the device has one place whichever side lists it.
std::optional<std::string> RoutedHidPort::PlaceOf(const std::string& path) {
  HidPort* port = PortFor(path);
  return port ? port->PlaceOf(path) : std::nullopt;
}

std::optional<std::string> RoutedHidPort::SerialOf(const std::string& path) {
  HidPort* port = PortFor(path);
  return port ? port->SerialOf(path) : std::nullopt;
}

std::unique_ptr<HidPort> MakeLinuxHidPort(std::uint16_t vendorId) {
  std::unique_ptr<HidPort> usb = LibusbPort::Create(vendorId);
  std::unique_ptr<HidPort> hidraw = HidapiPort::Create();
  if (!usb && !hidraw) return nullptr;
  return std::make_unique<RoutedHidPort>(std::move(usb), std::move(hidraw), vendorId,
                                         OneTimeNotice::ToStderr);
}

}  // namespace torva
