#pragma once

#include <cstdint>
#include <string>

#include "NoticeSource.h"

struct udev;
struct udev_monitor;

namespace torva {

// Removal notices from udev's monitor, sent once the udev daemon has run its rules. Without
// a daemon libudev hands out a monitor that never hears anything, so this source does not
// open then (no socket is bound at the daemon's control socket's path) and the next source
// of the watcher is taken.
class UdevSource final : public NoticeSource {
 public:
  static constexpr const char* kDaemonControl = "/run/udev/control";

  // `devtype` may be null (any). `daemonControl` is the daemon's control socket.
  UdevSource(const char* subsystem, const char* devtype,
             std::string daemonControl = kDaemonControl);
  ~UdevSource() override;

  bool Open() override;
  RemovalWatcher::Next WaitNext(std::intptr_t stop) override;
  void Close() override;

 private:
  const char* subsystem_;
  const char* devtype_;
  const std::string daemonControl_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace torva
