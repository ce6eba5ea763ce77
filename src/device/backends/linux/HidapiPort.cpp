#include "HidapiPort.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "DevNodeSource.h"
#include "HidrawSystemCalls.h"
#include "../ReceivedReport.h"
#include "UdevSource.h"
#include "UsbLocation.h"
#include "device/FailureCause.h"
#include "device/Framing.h"

namespace torva {
namespace {

constexpr const char* kHidrawSubsystem = "hidraw";
constexpr const char* kNodeDirectory = "/dev";
constexpr const char* kNodePattern = "hidraw*";
// Below a hidraw device's sysfs path: its "major:minor", and its HID device's ids.
constexpr const char* kDeviceNumberAttribute = "/dev";
constexpr const char* kHidUeventAttribute = "/device/uevent";
// hidraw keeps at most this many reports for a reader; a drain that reads more is facing a
// device that sends without pause, and stops rather than spin.
constexpr int kHidrawQueueLength = 64;

std::unique_ptr<RemovalWatcher> MakeHidrawWatcher() {
  std::vector<std::unique_ptr<NoticeSource>> sources;
  sources.push_back(std::make_unique<UdevSource>(kHidrawSubsystem, nullptr));
  sources.push_back(
      std::make_unique<DevNodeSource>(kNodeDirectory, std::vector<std::string>{kNodePattern}));
  return std::make_unique<FirstSourceWatcher>(std::move(sources));
}

// hidapi's hidraw calls fail with errno set by the system call beneath them.
void NoteSystemFailure(const char* call) {
  NoteFailureCause(std::string("hidraw ") + call + ": " + std::strerror(errno));
}

// Whether a call that hands back a report got one; notes why not when it did not.
bool Noted(int got, const char* call) {
  if (got < 0) NoteSystemFailure(call);
  if (got == 0) NoteFailureCause(std::string("hidraw ") + call + ": no report came");
  return got > 0;
}

}  // namespace

std::unique_ptr<HidapiPort> HidapiPort::Create() {
  auto system = HidrawSystemCalls::Create();
  return system ? std::make_unique<HidapiPort>(std::move(system)) : nullptr;
}

HidapiPort::HidapiPort(std::unique_ptr<HidrawSystem> system)
    : system_(std::move(system)), watcher_(MakeHidrawWatcher()) {}

HidapiPort::~HidapiPort() {
  watcher_.reset();
  for (HidHandle handle : devices_.Handles()) Close(handle);
}

std::optional<HidrawAttachment> HidapiPort::ReadAttachment(const std::string& path) {
  if (!IsHidrawAttachmentPath(path)) return std::nullopt;
  const auto number =
      ParseDeviceNumber(system_->ReadAttribute(path + kDeviceNumberAttribute).value_or(""));
  const auto ids = ParseHidIds(system_->ReadAttribute(path + kHidUeventAttribute).value_or(""));
  if (!number || !ids) return std::nullopt;
  return HidrawAttachment{*number, ids->first, ids->second};
}

// Sorted by path, so the order stays the same from one call to the next.
std::optional<std::vector<HidInterfaceInfo>> HidapiPort::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces;
  for (const std::string& path : system_->ListAttachments()) {
    if (const auto attachment = ReadAttachment(path)) {
      interfaces.push_back({path, attachment->vendorId, attachment->productId});
    }
  }
  std::sort(interfaces.begin(), interfaces.end(),
            [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
  return interfaces;
}

// The node is opened only while its number is the attachment's. An attachment holds its
// number for as long as it exists, so finding it still there after the open proves that
// the node opened was its own and not that of a device that came after it.
HidHandle HidapiPort::Open(const std::string& path) {
  const auto before = ReadAttachment(path);
  if (!before) return kInvalidHandle;
  const std::string node = HidrawNodeOf(path);
  // hidapi must not be handed anything but a hidraw node (0.13 crashes on other files).
  if (system_->NodeNumber(node) != before->number) return kInvalidHandle;
  const HidrawSystem::Device device = system_->OpenNode(node);
  if (device == HidrawSystem::kNoNode) return kInvalidHandle;
  const auto after = ReadAttachment(path);
  if (!after || after->number != before->number) {
    system_->CloseNode(device);
    return kInvalidHandle;
  }
  return devices_.Add({device, {before->vendorId, before->productId}});
}

bool HidapiPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return devices_.With(handle, [&](OpenNode& node) {
    attributes = node.attributes;
    return true;
  });
}

bool HidapiPort::Send(OpenNode& node, std::span<const std::uint8_t> report) {
  if (report.empty()) return false;
  if (system_->Write(node.device, report) >= 0) return true;
  NoteSystemFailure("write");
  return false;
}

// hidraw has no call that forces a SET_REPORT request: write(2) and HIDIOCSOUTPUT both take
// the interrupt OUT pipe when the interface has one.
bool HidapiPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return devices_.With(handle, [&](OpenNode& node) {
    node.controlSent = true;
    return Send(node, report);
  });
}

// hidapi counts the report id among the bytes it hands back.
bool HidapiPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return devices_.With(handle, [&](OpenNode& node) {
    const int got = report.empty() ? -1 : system_->GetInputReport(node.device, report);
    return Noted(got, "HIDIOCGINPUT") && KeepReceived(report, static_cast<std::size_t>(got));
  });
}

std::optional<std::string> HidapiPort::ControlExchangeMisroute(HidHandle handle) {
  if (!devices_.Ask(handle, [](OpenNode&) {})) return std::nullopt;
  return kMisrouteCause;
}

// The control exchange's reports reached the device on the interrupt pipe, and whatever it
// answered there is no answer to the stream exchange that starts now: each of its reads must
// be the answer to its own report, not one left behind.
void HidapiPort::DropQueuedReports(OpenNode& node) {
  // As Read takes them: the report without the id byte that hidraw leaves out.
  Report stale{};
  const std::span<std::uint8_t> body = std::span(stale).subspan(1);
  for (int i = 0; i < kHidrawQueueLength && system_->Read(node.device, body, 0) > 0; ++i) {
  }
  node.controlSent = false;
}

bool HidapiPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return devices_.With(handle, [&](OpenNode& node) {
    if (node.controlSent) DropQueuedReports(node);
    return Send(node, report);
  });
}

// hidraw hands over a report of a device without numbered reports without the report id;
// the callers expect it in byte 0, as the control exchange gives it.
bool HidapiPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return devices_.With(handle, [&](OpenNode& node) {
    if (report.empty()) return false;
    report[0] = 0;
    const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
    const int got = system_->Read(node.device, report.subspan(1), wait);
    return Noted(got, "read") && KeepReceived(report.subspan(1), static_cast<std::size_t>(got));
  });
}

void HidapiPort::Close(HidHandle handle) {
  if (const auto node = devices_.Remove(handle)) system_->CloseNode(node->device);
}

// udev's name of the USB device above the hidraw device is its place; one of a HID device
// that is not on USB (uhid, Bluetooth) has none.
std::optional<std::string> HidapiPort::PlaceOf(const std::string& path) {
  if (!IsHidrawAttachmentPath(path)) return std::nullopt;
  const auto name = system_->UsbDeviceName(path);
  if (!name || !ParseUsbPlace(*name)) return std::nullopt;
  return name;
}

std::optional<std::string> HidapiPort::SerialOf(const std::string& path) {
  if (!IsHidrawAttachmentPath(path)) return std::nullopt;
  const auto serial = system_->UsbDeviceSerial(path);
  if (!serial || serial->empty()) return std::nullopt;
  return serial;
}

bool HidapiPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva
