#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../HandleTable.h"
#include "../OneTimeNotice.h"
#include "device/HidPort.h"

namespace torva::win32 {

class HidApi;
class DeviceChangeWatcher;

// The real Windows calls (HidApi.h).
HidApi& SystemHidApi();

// The HID layer on Windows: interfaces of the HID class found through SetupAPI, opened for
// overlapped I/O; the control exchange through HidD_SetOutputReport/HidD_GetInputReport;
// the stream exchange through WriteFile/ReadFile bounded by a wait; removal notices from
// WM_DEVICECHANGE on a message-only window of its own.
//
// Wine's HID class cannot make the control exchange: it sends an output report on the
// interrupt OUT pipe (a write to hidraw) and answers an input-report request with the last
// report that came on the interrupt IN pipe, so answers arrive late and out of step and
// stage one would erase pages and then fail. Under Wine the control exchange is therefore
// refused before anything reaches the device, and the user is told once why.
class WinHidPort final : public HidPort {
 public:
  static constexpr const char* kWineNotice =
      "The device is reached through Wine, whose HID layer cannot make the control transfers "
      "an update needs (it would send them on the interrupt pipe), so nothing is sent to the "
      "device. On Linux, run the Linux updater, torva-update.";
  static constexpr const char* kWineCause =
      "Wine's HID layer: the control exchange is not sent, as Wine would send it on the "
      "interrupt pipe";

  // `notice` shows a text to the user.
  explicit WinHidPort(HidApi& api, std::function<void(const std::string&)> notice = {});
  ~WinHidPort() override;
  WinHidPort(const WinHidPort&) = delete;
  WinHidPort& operator=(const WinHidPort&) = delete;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // kWineCause for every open handle under Wine; nullopt on Windows.
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  // The place of the USB device above the interface's HID device (UsbPlace.h).
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  struct Device;
  enum class Direction { kWrite, kRead };

  // The interface path of one enumerated interface; nullopt when its detail can't be had.
  // `deviceData` (an SP_DEVINFO_DATA, may be null) receives its device node.
  std::optional<std::string> InterfacePath(void* set, void* interfaceData, void* deviceData);
  // One overlapped transfer, waited for at most `timeoutMs`; the byte count, or nullopt.
  // Notes the cause of the failed system call `call` (GetLastError); false.
  bool Failed(const char* call);
  // Under Wine: the control exchange is refused (see above); false.
  bool RefusedUnderWine();
  std::optional<std::uint32_t> Transfer(Device& device, Direction direction, void* bytes,
                                        std::uint32_t length, std::uint32_t timeoutMs);

  HidApi& api_;
  const bool wine_;
  OneTimeNotice notice_;
  HandleTable<std::unique_ptr<Device>> devices_;
  std::unique_ptr<DeviceChangeWatcher> watcher_;
};

// The vendor and product ids that a HID interface path names ("...vid_4e96&pid_0001..."),
// or zeros when it names none. Enumeration reports them without opening every interface.
HidInterfaceInfo InterfaceInfoFromPath(const std::string& path);

}  // namespace torva::win32
