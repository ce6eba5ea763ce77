#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/HidPort.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/ServedBus.h"

namespace torva::emu {

class EventPump;

// An emulated HID bus: the HID layer over devices that tests plug, unplug and inspect.
// Notices (removal watchers and event subscribers) come from the bus's own thread.
class EmulatedBus final : public ServedBus, private EmulatedDevice::Link {
 public:
  EmulatedBus();
  ~EmulatedBus() override;
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Plugs a TORVA-LX2 in the mode of `config`, or in the mode the name says, at the place
  // of `config` or else at the first port that no device on the bus has taken. 0 when
  // another device holds that place (it is on the bus, or on its way back).
  DeviceId Plug(const DeviceConfig& config);
  DeviceId PlugApplicationDevice(DeviceConfig config = {});
  DeviceId PlugApplicationDevice(std::uint16_t mVersion, std::uint32_t sVersion);
  DeviceId PlugOtaDevice(DeviceConfig config = {});
  DeviceId PlugOtaDevice(std::uint32_t sVersion);
  // A HID device that is not a TORVA-LX2 (another vendor, or 0x4E96 with another product).
  DeviceId PlugForeign(std::uint16_t vendorId, std::uint16_t productId,
                       const std::string& place = {});
  // Takes the device off the bus; false when it was not on it. A re-attach still pending
  // after CMD_ENTER_OTA is called off.
  bool Unplug(DeviceId id);
  // Plugs an unplugged device in again, as after a power cycle, at a new path in its own
  // place. Its flash and versions are what it had. False when it is on the bus, or another
  // device holds its place now.
  bool Replug(DeviceId id, DeviceMode mode);

  // Throws std::out_of_range for an id the bus never gave out. Devices live as long as the
  // bus, so their counters stay readable after they left.
  EmulatedDevice& Device(DeviceId id);
  std::vector<DeviceId> DeviceIds() const;

  // How long a device that was sent CMD_ENTER_OTA stays away before it attaches in OTA
  // mode; 0 by default.
  void SetReattachDelay(std::chrono::milliseconds delay);
  std::chrono::milliseconds ReattachDelay() const;
  // Whether the device's departures are told to removal watchers and subscribers (they are
  // unless told otherwise). A host must cope with a notice that never comes: a udev monitor
  // that hears nothing, a watch that falls behind.
  void SetRemovalNoticesLost(DeviceId id, bool lost);
  // Waits until `id` is on the bus in `mode`; false when `limit` passed first.
  bool WaitUntilAttached(DeviceId id, DeviceMode mode, std::chrono::milliseconds limit);

  // ServedBus
  std::uint64_t Subscribe(EventListener listener) override;
  void Unsubscribe(std::uint64_t listener) override;
  HandleState StateOf(HidHandle handle) override;
  ReadStatus ReadReport(HidHandle handle, std::span<std::uint8_t> report,
                        std::uint32_t timeoutMs) override;

  // HidPort
  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // The host side of the bus makes each exchange on its own pipe.
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

 private:
  struct OpenHandle;
  using HandleCall = std::function<bool(EmulatedDevice&, std::uint64_t serial)>;

  DeviceId AddDevice(std::unique_ptr<EmulatedDevice> device, DeviceMode mode);
  // Called with devicesMutex_ held. The place a new device is plugged at: `place` when it is
  // free, or the first free port when `place` is empty (written into it); false when another
  // device holds `place`.
  bool ChoosePlace(std::string& place) const;
  std::string FreePlace() const;
  bool PlaceHeld(const std::string& place, const EmulatedDevice* except) const;
  std::string NextPath();
  void SignalAttach();
  bool OnHandle(HidHandle handle, const HandleCall& call);
  std::shared_ptr<OpenHandle> Find(HidHandle handle);
  void DeviceLeft(EmulatedDevice& device, const std::string& path,
                  EmulatedDevice::Identity identity, std::optional<DeviceMode> reattachAs,
                  std::uint64_t generation) override;
  FrameSlots::Time FrameEpoch() const override { return frameEpoch_; }
  // Numbers the event now and delivers it on the pump thread.
  void PostEvent(const BusEvent& event);
  void Notify(const BusEvent& event, std::uint64_t number);
  std::uint64_t AddListener(EventListener listener);

  mutable std::mutex devicesMutex_;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
  std::atomic<std::uint64_t> nextPath_{0};
  std::atomic<std::uint64_t> nextSerial_{1};
  std::atomic<std::int64_t> reattachDelayMs_{0};
  std::mutex lostNoticesMutex_;
  std::set<DeviceId> lostNotices_;
  // One frame grid for every device on the bus, as one start-of-frame clock drives a hub.
  const FrameSlots::Time frameEpoch_ = std::chrono::steady_clock::now();

  std::mutex handlesMutex_;
  std::map<HidHandle, std::shared_ptr<OpenHandle>> handles_;
  HidHandle nextHandle_ = 1;

  // Held while listeners run, so that a change of listeners waits for a running one.
  std::mutex listenersMutex_;
  // A listener hears only events numbered after the last one that had happened when it
  // subscribed: an event already waiting on the pump is older than the subscription.
  struct Listener {
    EventListener listener;
    std::uint64_t after = 0;
  };
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;
  std::atomic<std::uint64_t> lastEvent_{0};
  std::uint64_t removalListener_ = 0;

  std::mutex attachMutex_;
  std::condition_variable attachChanged_;

  std::unique_ptr<EventPump> pump_;  // last: stopped first on destruction
};

}  // namespace torva::emu
