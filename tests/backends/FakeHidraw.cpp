/*
 * Stands in for the hidraw side of the system with two tables: attachments by sysfs path and nodes
 * by /dev path. Attach and Detach change both together, while SetNode changes only the nodes, so
 * the two can disagree. Attribute and udev questions are answered from the first table, node
 * lookups and opens from the second. Transfers ignore the handle: they log the call, then fail
 * with the chosen errno or make up bytes. Nothing here locks, so calls must not overlap between
 * threads.
 */
#include "FakeHidraw.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace torva::backendtest {
namespace {

// "/sys/x/hidraw/hidraw3" gives "/dev/hidraw3". Without a slash, rfind's npos plus 1 wraps to 0
// and the whole string is kept.
std::string NodeOf(const std::string& sysPath) {
  return "/dev/" + sysPath.substr(sysPath.rfind('/') + 1);
}

// The attachment whose attribute `path` names, with the attribute's name.
bool SplitAttribute(const std::string& path, const std::string& attribute, std::string& device) {
  if (!path.ends_with(attribute)) return false;
  // The suffix carries its own slash, so what remains has none at the end and matches a key of
  // attachments_.
  device = path.substr(0, path.size() - attribute.size());
  return true;
}

}  // namespace

void FakeHidraw::Attach(const Attachment& attachment) {
  attachments_[attachment.sysPath] = attachment;
  nodes_[NodeOf(attachment.sysPath)] = attachment.number;
}

void FakeHidraw::Detach(const std::string& sysPath) {
  attachments_.erase(sysPath);
  nodes_.erase(NodeOf(sysPath));
}

std::vector<std::string> FakeHidraw::ListAttachments() {
  std::vector<std::string> paths;
  for (const auto& entry : attachments_) paths.push_back(entry.first);
  return paths;
}

std::optional<std::string> FakeHidraw::ReadAttribute(const std::string& path) {
  std::string device;
  // The count check comes first because operator[] would insert an empty attachment for an unknown
  // path.
  if (SplitAttribute(path, "/dev", device) && attachments_.count(device)) {
    const DeviceNumber number = attachments_[device].number;
    return std::to_string(number.major) + ":" + std::to_string(number.minor) + "\n";
  }
  if (SplitAttribute(path, "/device/uevent", device) && attachments_.count(device)) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "HID_ID=0003:%08X:%08X\n", attachments_[device].vendorId,
                  attachments_[device].productId);
    return std::string("DRIVER=hid-generic\n") + ids + "HID_NAME=TORVA\n";
  }
  return std::nullopt;
}

std::optional<DeviceNumber> FakeHidraw::NodeNumber(const std::string& node) {
  const auto found = nodes_.find(node);
  if (found == nodes_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> FakeHidraw::UsbDeviceName(const std::string& path) {
  calls_.push_back({"udev usb_device above " + path});
  const auto found = attachments_.find(path);
  if (found == attachments_.end() || found->second.usbDevice.empty()) return std::nullopt;
  return found->second.usbDevice;
}

std::optional<std::string> FakeHidraw::UsbDeviceSerial(const std::string& path) {
  const auto found = attachments_.find(path);
  if (found == attachments_.end() || found->second.usbSerial.empty()) return std::nullopt;
  return found->second.usbSerial;
}

HidrawSystem::Device FakeHidraw::OpenNode(const std::string& node) {
  // The hook runs before the lookup, so a node it removes or replaces is already changed for this
  // open.
  if (onOpen) onOpen();
  calls_.push_back({"open " + node});
  if (!nodes_.count(node)) return kNoNode;
  ++openNodes_;
  return next_++;
}

void FakeHidraw::CloseNode(Device) {
  // The count falls whichever handle is passed; OpenNodes returns to 0 only when closes match
  // successful opens.
  calls_.push_back({"close"});
  --openNodes_;
}

int FakeHidraw::Write(Device, std::span<const std::uint8_t> report) {
  calls_.push_back({"hid_write", {report.begin(), report.end()}});
  if (failingErrno != 0) return Failed();
  return static_cast<int>(report.size());
}

int FakeHidraw::Failed() const {
  errno = failingErrno;
  return -1;
}

std::size_t FakeHidraw::Answered(std::size_t asked) const {
  return readLength < 0 ? asked : std::min(asked, static_cast<std::size_t>(readLength));
}

// Answers bytes 0xB1, 0xB2, … after the report id the call was handed.
int FakeHidraw::GetInputReport(Device, std::span<std::uint8_t> report) {
  // Reads the report id from the buffer, so the span must not be empty.
  calls_.push_back({"hid_get_input_report", {report[0]}, report.size()});
  if (failingErrno != 0) return Failed();
  const std::size_t count = Answered(report.size());
  for (std::size_t i = 1; i < count; ++i) report[i] = static_cast<std::uint8_t>(0xB0 + i);
  return static_cast<int>(count);
}

// Takes a queued report first; with none queued, a read that does not wait finds nothing,
// and one that waits gets the device's next report: bytes 0xC0, 0xC1, ….
int FakeHidraw::Read(Device, std::span<std::uint8_t> into, int timeoutMs) {
  calls_.push_back({"hid_read_timeout", {}, into.size(), timeoutMs});
  if (failingErrno != 0) return Failed();
  if (!queued_.empty()) {
    const std::vector<std::uint8_t> report = std::move(queued_.front());
    queued_.pop_front();
    // A report longer than the buffer is cut and its tail lost, since it has already left the
    // queue. readLength plays no part for queued reports.
    const std::size_t count = std::min(report.size(), into.size());
    std::copy_n(report.begin(), count, into.begin());
    return static_cast<int>(count);
  }
  if (timeoutMs == 0) return 0;
  const std::size_t count = Answered(into.size());
  for (std::size_t i = 0; i < count; ++i) into[i] = static_cast<std::uint8_t>(0xC0 + i);
  return static_cast<int>(count);
}

}  // namespace torva::backendtest
