/*
 * Opens hidraw nodes through hidapi, exchanges reports with them and tells a handler when one
 * leaves. Open checks a path with udev before hidapi sees it and files the device in a table,
 * through which the later calls reach it by handle. Removal notices come on a thread of their own
 * that waits on a udev monitor and a stop signal at once. hidapi is started before the port is
 * constructed and shut down after the watcher and the devices are gone.
 */
#include "HidapiPort.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "RemovalWatcher.h"

namespace torva {
namespace {

constexpr const char* kUdevEvents = "udev";  // sent after the rules ran, unlike "kernel"
constexpr const char* kHidrawSubsystem = "hidraw";
constexpr const char* kRemoveAction = "remove";

// hidapi's hidraw backend (0.13) crashes when it is given a file that opens but is no
// hidraw node, so only a character device of the hidraw subsystem is passed to it.
bool IsHidrawNode(const std::string& path) {
  struct stat node {};
  // stat follows symbolic links, so a link to a node passes and st_rdev is the number of the node
  // itself.
  if (path.empty() || ::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  udev* context = udev_new();
  if (!context) return false;
  udev_device* device = udev_device_new_from_devnum(context, 'c', node.st_rdev);
  const char* subsystem = device ? udev_device_get_subsystem(device) : nullptr;
  const bool hidraw = subsystem && std::strcmp(subsystem, kHidrawSubsystem) == 0;
  if (device) udev_device_unref(device);
  udev_unref(context);
  return hidraw;
}

}  // namespace

// Removal notices from udev's monitor of the hidraw subsystem.
class HidapiPort::UdevWatcher final : public RemovalWatcher {
 public:
  // The watcher's thread calls this class's virtual functions, so it has to be joined here; by the
  // time the base destructor runs they are gone.
  ~UdevWatcher() override { Stop(); }

 protected:
  bool OpenSource() override {
    udev_ = udev_new();
    if (!udev_) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, kUdevEvents);
    // The filter goes in before receiving starts, so events of other subsystems are not queued. A
    // failure gives back what was opened, since the base class calls CloseSource only for a source
    // that did open.
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, kHidrawSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      CloseSource();
      return false;
    }
    return true;
  }

  Next WaitNext(std::intptr_t stop) override {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0},
                     {static_cast<int>(stop), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return Next::kOther;
    if (fds[1].revents != 0) return Next::kEnd;
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) return Next::kOther;
    const char* action = udev_device_get_action(device);
    const bool removal = action && std::strcmp(action, kRemoveAction) == 0;
    udev_device_unref(device);
    return removal ? Next::kRemoval : Next::kOther;
  }

  // Copes with a half-opened source too, and the nulls leave it ready for the next OpenSource.
  void CloseSource() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

std::unique_ptr<HidapiPort> HidapiPort::Create() {
  if (hid_init() != 0) return nullptr;
  return std::unique_ptr<HidapiPort>(new HidapiPort());
}

HidapiPort::HidapiPort() : watcher_(std::make_unique<UdevWatcher>()) {}

// The watcher goes first: its thread is joined, so no removal handler runs while the devices
// close. hid_exit comes last because closing a device still needs the library.
HidapiPort::~HidapiPort() {
  watcher_.reset();
  for (HidHandle handle : devices_.Handles()) Close(handle);
  hid_exit();
}

// hidapi lists interfaces in udev's order; sorting by path keeps the order the same from
// one call to the next.
std::optional<std::vector<HidInterfaceInfo>> HidapiPort::Enumerate() {
  // Zero matches every vendor and product id. A null list, be it nothing found or an error, gives
  // an empty vector and not nullopt.
  hid_device_info* list = hid_enumerate(0, 0);
  std::vector<HidInterfaceInfo> interfaces;
  for (const hid_device_info* info = list; info; info = info->next) {
    interfaces.push_back({info->path ? info->path : "", info->vendor_id, info->product_id});
  }
  hid_free_enumeration(list);
  std::stable_sort(
      interfaces.begin(), interfaces.end(),
      [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
  return interfaces;
}

HidHandle HidapiPort::Open(const std::string& path) {
  if (!IsHidrawNode(path)) return kInvalidHandle;
  hid_device* device = hid_open_path(path.c_str());
  return device ? devices_.Add(device) : kInvalidHandle;
}

bool HidapiPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return devices_.With(handle, [&](hid_device* device) {
    const hid_device_info* info = hid_get_device_info(device);
    if (!info) return false;
    attributes = {info->vendor_id, info->product_id};
    return true;
  });
}

bool HidapiPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return Write(handle, report);
}

bool HidapiPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return devices_.With(handle, [&](hid_device* device) {
    // Byte 0 goes in as the id of the report that is asked for, so the caller sets it before the
    // call.
    return !report.empty() && hid_get_input_report(device, report.data(), report.size()) >= 0;
  });
}

bool HidapiPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return devices_.With(handle, [&](hid_device* device) {
    return !report.empty() && hid_write(device, report.data(), report.size()) >= 0;
  });
}

// hidraw hands over a report of a device without numbered reports without the report id;
// the callers expect it in byte 0, as the control exchange gives it.
bool HidapiPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return devices_.With(handle, [&](hid_device* device) {
    if (report.empty()) return false;
    report[0] = 0;
    // A larger value would turn negative in the cast, and hidapi takes -1 as a wait without limit:
    // 0xFFFFFFFF becomes 2147483647 ms instead.
    const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
    // With a 65-byte buffer, up to 64 bytes land in bytes 1 to 64. A timeout gives 0 and an error
    // -1; both count as a failed read.
    return hid_read_timeout(device, report.data() + 1, report.size() - 1, wait) > 0;
  });
}

void HidapiPort::Close(HidHandle handle) {
  if (const auto device = devices_.Remove(handle)) hid_close(*device);
}

bool HidapiPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva
