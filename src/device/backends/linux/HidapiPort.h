#pragma once

#include <memory>

#include "../HandleTable.h"
#include "HidrawAttachment.h"
#include "HidrawSystem.h"
#include "../RemovalWatcher.h"
#include "device/HidPort.h"

namespace torva {

// The HID layer over hidraw (through hidapi). Its paths are the sysfs paths of the hidraw
// devices, which name one attachment: a path whose device has left no longer opens, even
// when the next device has been given the same /dev/hidrawN. Removal notices come from udev,
// or from /dev itself where no udev daemon runs.
//
// Both exchanges go through the hidraw node: the output report with write(2), which the
// kernel sends on the interrupt OUT pipe whenever the interface has one. A device may then
// answer the control exchange on the interrupt IN pipe as well, so the stream exchange
// first drops what a control exchange left in the node's queue. Our device's interface has
// that pipe (its stream exchange needs it), so its control exchange never travels as control
// transfers here: enough to read its versions, never to update it (ControlExchangeMisroute).
class HidapiPort final : public HidPort {
 public:
  static constexpr const char* kMisrouteCause =
      "hidraw: the control exchange's output report goes out on the interrupt OUT pipe, not "
      "as a SET_REPORT request";

  // nullptr when hidapi cannot start.
  static std::unique_ptr<HidapiPort> Create();
  explicit HidapiPort(std::unique_ptr<HidrawSystem> system);
  ~HidapiPort() override;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // kMisrouteCause for every open handle.
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  struct OpenNode {
    HidrawSystem::Device device = HidrawSystem::kNoNode;
    HidAttributes attributes;
    bool controlSent = false;  // since the queue was last emptied
  };
  // The attachment that `path` names, while it is present.
  std::optional<HidrawAttachment> ReadAttachment(const std::string& path);
  bool Send(OpenNode& node, std::span<const std::uint8_t> report);
  void DropQueuedReports(OpenNode& node);

  std::unique_ptr<HidrawSystem> system_;
  HandleTable<OpenNode> devices_;
  std::unique_ptr<RemovalWatcher> watcher_;
};

}  // namespace torva
