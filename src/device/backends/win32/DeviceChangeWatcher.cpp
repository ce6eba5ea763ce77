/*
 * Waits for device removals on Windows through a message-only window that is registered for
 * notices about one interface class. OpenSource registers the window class; the window itself is
 * made in WaitNext, because Windows delivers its messages to the thread that created it. WaitNext
 * then sleeps until the stop event or a message wakes it, and dispatches what is queued.
 * WindowProc runs during that and reports back through removalSeen_.
 */
#include "DeviceChangeWatcher.h"

namespace torva::win32 {

DEV_BROADCAST_DEVICEINTERFACE_A DeviceInterfaceFilter(const GUID& interfaceClass) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  return filter;
}

bool DeviceChangeWatcher::OpenSource() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &DeviceChangeWatcher::WindowProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  // Registered once for the process; a second watcher finds it there.
  return ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool DeviceChangeWatcher::CreateWindowOnThisThread() {
  window_ = ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) return false;
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A message-only window receives no broadcasts, so the notices come through this registration.
  DEV_BROADCAST_DEVICEINTERFACE_A filter = DeviceInterfaceFilter(interfaceClass_);
  notification_ = ::RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return notification_ != nullptr;
}

RemovalWatcher::Next DeviceChangeWatcher::WaitNext(std::intptr_t stop) {
  // A window that cannot be made now is tried again by the watcher, after a pause.
  if (window_ == nullptr && !CreateWindowOnThisThread()) return Next::kLost;
  const HANDLE stopEvent = reinterpret_cast<HANDLE>(stop);
  const DWORD woken = ::MsgWaitForMultipleObjects(1, &stopEvent, FALSE, INFINITE, QS_ALLINPUT);
  // The stop event has the lower index, so it wins when a message is waiting too.
  if (woken == WAIT_OBJECT_0) return Next::kEnd;
  if (woken != WAIT_OBJECT_0 + 1) return Next::kLost;
  // Cleared before the queue is drained, so several removals in one batch give a single kRemoval.
  removalSeen_ = false;
  MSG message{};
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
  return removalSeen_ ? Next::kRemoval : Next::kOther;
}

// Runs on the watcher's thread, which made the window and alone may destroy it.
void DeviceChangeWatcher::CloseSource() {
  if (notification_ != nullptr) ::UnregisterDeviceNotification(notification_);
  if (window_ != nullptr) ::DestroyWindow(window_);
  // Clearing both fields lets a later WaitNext build a new window.
  notification_ = nullptr;
  window_ = nullptr;
}

LRESULT CALLBACK DeviceChangeWatcher::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message != WM_DEVICECHANGE) return ::DefWindowProcA(window, message, wParam, lParam);
  auto* watcher =
      reinterpret_cast<DeviceChangeWatcher*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // The pointer is null for messages that arrive before CreateWindowOnThisThread has stored it.
  if (watcher != nullptr && IsRemovalNotice(wParam)) watcher->removalSeen_ = true;
  return TRUE;
}

}  // namespace torva::win32
