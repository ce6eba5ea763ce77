#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../HandleTable.h"
#include "../OneTimeNotice.h"
#include "device/HidPort.h"

namespace torva {

// The HID layer of a Linux machine: the device's interfaces through libusb, so that each
// call makes the transfer it is meant to, then every other hidraw interface. A device whose
// USB node this process may not open (no udev rule for it, say) is not listed on the libusb
// side and is opened through hidraw instead; the first time that happens to one of our
// devices the user is told once that it will not be updated that way, since hidraw sends its
// control exchange on the interrupt pipe. How to grant the node is told by the refusal of the
// update itself, the one message every front end shows.
class RoutedHidPort final : public HidPort {
 public:
  static constexpr const char* kHidrawFallbackNotice =
      "The device's USB node cannot be opened, so it is reached through hidraw, which sends "
      "the control exchange on the interrupt pipe: its versions may be read, but it is not "
      "updated until the updater may open its USB node.";

  // `usb` may be null (libusb did not start); `notice` shows a text to the user.
  RoutedHidPort(std::unique_ptr<HidPort> usb, std::unique_ptr<HidPort> hidraw,
                std::uint16_t vendorId, std::function<void(const std::string&)> notice);
  ~RoutedHidPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // What the side that opened the handle does with its control exchange.
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  struct Route {
    HidPort* port = nullptr;
    HidHandle handle = kNoDevice;
  };
  HidPort* PortFor(const std::string& path) const;
  // Whether a hidraw interface belongs to a device that the libusb side lists in `usb`.
  bool ServedByUsb(const HidInterfaceInfo& hidraw, const std::vector<HidInterfaceInfo>& usb);
  void NoteHidrawFallback(HidHandle handle);
  bool Routed(HidHandle handle, const std::function<bool(HidPort&, HidHandle)>& call);

  std::unique_ptr<HidPort> usb_;
  std::unique_ptr<HidPort> hidraw_;
  const std::uint16_t vendorId_;
  OneTimeNotice notice_;
  HandleTable<Route> routes_;
};

// The default HID layer for `vendorId`'s devices; nullptr when neither backend starts.
// Tells the user its notices on stderr.
std::unique_ptr<HidPort> MakeLinuxHidPort(std::uint16_t vendorId);

}  // namespace torva
