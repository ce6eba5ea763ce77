#pragma once

#include <windows.h>
// windows.h first: dbt.h takes its types from it.
#include <dbt.h>

#include "../RemovalWatcher.h"

namespace torva::win32 {

// The record RegisterDeviceNotificationA is given to hear of the interfaces of one class
// (the HID class): 32 bytes, zeroed, then size, type and class filled in.
DEV_BROADCAST_DEVICEINTERFACE_A DeviceInterfaceFilter(const GUID& interfaceClass);

// Whether a WM_DEVICECHANGE event code says that an interface has left.
inline bool IsRemovalNotice(WPARAM eventCode) {
  return eventCode == DBT_DEVICEREMOVECOMPLETE;
}

// Removal notices of HID interfaces on Windows. A console program has no window to receive
// WM_DEVICECHANGE, so the watcher's thread owns a message-only window, registered for the
// HID interface class, and pumps its messages; the handler runs on that thread. A program
// with a window of its own (the dialog) can rely on these notices as well.
class DeviceChangeWatcher final : public RemovalWatcher {
 public:
  // The window class of the watcher's window, by which a test can find it.
  static constexpr char kWindowClass[] = "TorvaDeviceChangeWatcher";

  explicit DeviceChangeWatcher(const GUID& interfaceClass) : interfaceClass_(interfaceClass) {}
  ~DeviceChangeWatcher() override { Stop(); }

 protected:
  bool OpenSource() override;
  Next WaitNext(std::intptr_t stop) override;
  void CloseSource() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // A window belongs to the thread that made it and gets its messages there, so the window
  // is made by the watcher's thread, at its first wait.
  bool CreateWindowOnThisThread();

  const GUID interfaceClass_;
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
  bool removalSeen_ = false;  // set by the window procedure, on the watcher's thread
};

}  // namespace torva::win32
