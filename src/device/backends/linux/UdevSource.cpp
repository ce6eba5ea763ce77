#include "UdevSource.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace torva {
namespace {

constexpr const char* kUdevEvents = "udev";  // sent after the rules ran, unlike "kernel"
constexpr const char* kRemoveAction = "remove";

// The system's Unix sockets, with the path each is bound at.
constexpr const char* kUnixSockets = "/proc/net/unix";

// Whether a udev daemon is there to send events: a socket is bound at its control socket's
// path. A daemon that has ended can leave the file behind (systemd-udevd does after `udevadm
// control --exit`), and a monitor opened then hears nothing at all: every removal of the run
// would be lost. The list of bound sockets shows the daemon and not the file, asks nothing of
// the daemon, and lists only the sockets of this process's network namespace, the one in
// which the daemon's events would reach it. Without that list the file has to do.
bool DaemonRuns(const std::string& control) {
  std::ifstream sockets(kUnixSockets);
  if (!sockets) return ::access(control.c_str(), F_OK) == 0;
  const std::string bound = ' ' + control;
  for (std::string line; std::getline(sockets, line);) {
    if (line.ends_with(bound)) return true;
  }
  return false;
}

}  // namespace

UdevSource::UdevSource(const char* subsystem, const char* devtype, std::string daemonControl)
    : subsystem_(subsystem), devtype_(devtype), daemonControl_(std::move(daemonControl)) {}

UdevSource::~UdevSource() {
  Close();
}

bool UdevSource::Open() {
  if (!DaemonRuns(daemonControl_)) return false;
  udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, kUdevEvents);
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem_, devtype_) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    Close();
    return false;
  }
  return true;
}

RemovalWatcher::Next UdevSource::WaitNext(std::intptr_t stop) {
  using Next = RemovalWatcher::Next;
  pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {static_cast<int>(stop), POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) return errno == EINTR ? Next::kOther : Next::kLost;
  if (fds[1].revents != 0) return Next::kEnd;
  if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Next::kLost;
  errno = 0;
  udev_device* device = udev_monitor_receive_device(monitor_);
  // The socket overran and dropped events: one of them may have been a removal.
  if (!device) return errno == ENOBUFS ? Next::kRemoval : Next::kOther;
  const char* action = udev_device_get_action(device);
  const bool removal = action && std::strcmp(action, kRemoveAction) == 0;
  udev_device_unref(device);
  return removal ? Next::kRemoval : Next::kOther;
}

void UdevSource::Close() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  monitor_ = nullptr;
  udev_ = nullptr;
}

}  // namespace torva
