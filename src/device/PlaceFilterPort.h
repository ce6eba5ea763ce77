#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "device/HidPort.h"

namespace torva {

// Whether `text` can name a place: 1 to 255 bytes with no control character. A place goes
// from one process to another as an argument, where a NUL would cut it short and make it
// name another port.
bool IsUsablePlace(std::string_view text);

// The HID layer of one USB port: any backend, showing only the interfaces of the device
// plugged in at `place`. The engine runs on it unchanged and follows that device alone,
// through the re-attach in the other mode too, while other devices of the same kind sit
// in other ports. An interface elsewhere, or whose place the backend cannot tell, is
// neither listed nor opened, with one exception: the path last placed here still opens
// while its place lookup fails (Open), so that a failed lookup is never taken for a
// removal. Everything else passes through, under the backend's locks.
class PlaceFilterPort final : public HidPort {
 public:
  // `inner` must outlive this port.
  PlaceFilterPort(HidPort& inner, std::string place);

  const std::string& Place() const { return place_; }

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  // The serial number of a device at the place only, as every other call.
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  enum class Where { kHere, kElsewhere, kUnknown };
  // Where the backend places `path`; a failed lookup is asked again a few times first.
  Where Locate(const std::string& path);
  // Whether the backend places `path` here, from one lookup.
  bool Here(const std::string& path);
  // Whether Open may open `path` at `where`; remembers a path placed here.
  bool MayOpen(const std::string& path, Where where);

  HidPort& inner_;
  const std::string place_;
  std::mutex lastPlacedMutex_;  // Open runs on the monitor thread and in the removal test
  std::string lastPlaced_;      // the path last placed here by an Open
};

}  // namespace torva
