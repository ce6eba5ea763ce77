#include "HidrawSystemCalls.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace torva {
namespace {

constexpr const char* kHidrawClass = "/sys/class/hidraw";
constexpr const char* kUsbSubsystem = "usb";
constexpr const char* kUsbDeviceType = "usb_device";
constexpr const char* kSerialAttribute = "serial";

hid_device* AsHid(HidrawSystem::Device device) {
  return reinterpret_cast<hid_device*>(device);
}

}  // namespace

std::unique_ptr<HidrawSystemCalls> HidrawSystemCalls::Create() {
  if (hid_init() != 0) return nullptr;
  return std::unique_ptr<HidrawSystemCalls>(new HidrawSystemCalls());
}

HidrawSystemCalls::~HidrawSystemCalls() {
  hid_exit();
}

// Each class entry is a link to the device's own directory, whose path names the attachment.
std::vector<std::string> HidrawSystemCalls::ListAttachments() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kHidrawClass, error)) {
    const auto target = std::filesystem::canonical(entry.path(), error);
    if (!error) paths.push_back(target.string());
  }
  return paths;
}

std::optional<std::string> HidrawSystemCalls::ReadAttribute(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::optional<DeviceNumber> HidrawSystemCalls::NodeNumber(const std::string& node) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  return DeviceNumber{major(status.st_rdev), minor(status.st_rdev)};
}

// What `read` tells of the USB device above the device at sysfs path `path`. A context of
// its own for each call: the monitor thread and the removal test may ask at once, and a udev
// context is not to be shared between threads.
template <typename Read>
std::optional<std::string> FromUsbParent(const std::string& path, Read read) {
  udev* context = udev_new();
  if (context == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (udev_device* device = udev_device_new_from_syspath(context, path.c_str())) {
    // The parent belongs to the device and goes with it.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(device, kUsbSubsystem, kUsbDeviceType);
    const char* value = usb != nullptr ? read(usb) : nullptr;
    if (value != nullptr) text = value;
    udev_device_unref(device);
  }
  udev_unref(context);
  return text;
}

std::optional<std::string> HidrawSystemCalls::UsbDeviceName(const std::string& path) {
  return FromUsbParent(path, [](udev_device* usb) { return udev_device_get_sysname(usb); });
}

std::optional<std::string> HidrawSystemCalls::UsbDeviceSerial(const std::string& path) {
  return FromUsbParent(
      path, [](udev_device* usb) { return udev_device_get_sysattr_value(usb, kSerialAttribute); });
}

HidrawSystem::Device HidrawSystemCalls::OpenNode(const std::string& node) {
  return reinterpret_cast<Device>(hid_open_path(node.c_str()));
}

void HidrawSystemCalls::CloseNode(Device device) {
  hid_close(AsHid(device));
}

int HidrawSystemCalls::Write(Device device, std::span<const std::uint8_t> report) {
  return hid_write(AsHid(device), report.data(), report.size());
}

int HidrawSystemCalls::GetInputReport(Device device, std::span<std::uint8_t> report) {
  return hid_get_input_report(AsHid(device), report.data(), report.size());
}

int HidrawSystemCalls::Read(Device device, std::span<std::uint8_t> into, int timeoutMs) {
  return hid_read_timeout(AsHid(device), into.data(), into.size(), timeoutMs);
}

}  // namespace torva
