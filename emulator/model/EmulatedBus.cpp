/*
 * Plays the host side of a HID bus: it plugs emulated devices in and out, hands out handles to
 * them and passes reports through. Devices are appended to devices_ and stay there after an
 * unplug, while each attachment gets a fresh serial and path, so a handle from an earlier
 * attachment goes dead without being closed. Arrivals and removals are numbered and delivered to
 * listeners on the pump thread. Where locks nest, devicesMutex_ is taken before a device's own
 * lock or handlesMutex_.
 */
#include "emulator/EmulatedBus.h"

#include <algorithm>
#include <stdexcept>

#include "EventPump.h"

namespace torva::emu {

// One opened handle. The serial names the attachment it was opened on, so it does not come back to
// life when the same device is plugged in again.
struct EmulatedBus::OpenHandle {
  std::mutex lock;  // the device lock of the HID layer: every call and the close hold it
  EmulatedDevice* device;
  std::uint64_t serial;
  bool closed = false;
};

EmulatedBus::EmulatedBus() : pump_(std::make_unique<EventPump>()) {}

EmulatedBus::~EmulatedBus() {
  // Queued tasks capture this bus and its devices, so the pump goes first, while the members they
  // use still exist.
  pump_.reset();
}

DeviceId EmulatedBus::Plug(const DeviceConfig& config) {
  // Held from the choice of the place to the append, so two plugs cannot get the same port or the
  // same ID.
  std::unique_lock lock(devicesMutex_);
  DeviceConfig placed = config;
  if (!ChoosePlace(placed.place)) return 0;
  // IDs are the index plus one: with two devices present the next gets 3 and sits at index 2. That
  // leaves 0 free to report a place already held.
  const auto id = static_cast<DeviceId>(devices_.size() + 1);
  return AddDevice(std::unique_ptr<EmulatedDevice>(new EmulatedDevice(id, placed, *this)),
                   config.mode);
}

DeviceId EmulatedBus::PlugApplicationDevice(DeviceConfig config) {
  config.mode = DeviceMode::kApplication;
  return Plug(config);
}

DeviceId EmulatedBus::PlugApplicationDevice(std::uint16_t mVersion, std::uint32_t sVersion) {
  DeviceConfig config;
  config.mVersion = mVersion;
  config.sVersion = sVersion;
  return PlugApplicationDevice(config);
}

DeviceId EmulatedBus::PlugOtaDevice(std::uint32_t sVersion) {
  DeviceConfig config;
  config.sVersion = sVersion;
  return PlugOtaDevice(config);
}

DeviceId EmulatedBus::PlugOtaDevice(DeviceConfig config) {
  config.mode = DeviceMode::kOta;
  return Plug(config);
}

// A foreign device has no model behind it, so the mode passed to AddDevice has no effect on it.
DeviceId EmulatedBus::PlugForeign(std::uint16_t vendorId, std::uint16_t productId,
                                  const std::string& place) {
  std::unique_lock lock(devicesMutex_);
  std::string placed = place;
  if (!ChoosePlace(placed)) return 0;
  const auto id = static_cast<DeviceId>(devices_.size() + 1);
  const EmulatedDevice::Identity identity{vendorId, productId};
  return AddDevice(
      std::unique_ptr<EmulatedDevice>(new EmulatedDevice(id, identity, std::move(placed), *this)),
      DeviceMode::kApplication);
}

// Called with devicesMutex_ held.
bool EmulatedBus::ChoosePlace(std::string& place) const {
  // An empty place asks for a free port; a named one is accepted only if no device holds it.
  if (place.empty()) {
    place = FreePlace();
    return true;
  }
  return !PlaceHeld(place, nullptr);
}

// Ports of one hub at the root of bus 1, as a tray of devices sits. A device keeps its port
// while it is away, since it may be plugged in there again.
std::string EmulatedBus::FreePlace() const {
  for (unsigned port = 1;; ++port) {
    const std::string place = "1-" + std::to_string(port);
    // Compares with every device, attached or not: with "1-1" and "1-3" known, the result is
    // "1-2".
    if (std::none_of(devices_.begin(), devices_.end(),
                     [&](const auto& device) { return device->Place() == place; })) {
      return place;
    }
  }
}

// Looser than FreePlace: a device that is away and not about to return does not block its port, so
// a caller may name that port for another device. The except argument keeps a replugged device
// from blocking itself.
bool EmulatedBus::PlaceHeld(const std::string& place, const EmulatedDevice* except) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const auto& device) {
    return device.get() != except && device->Place() == place && device->HoldsPlace();
  });
}

// Called with devicesMutex_ held.
DeviceId EmulatedBus::AddDevice(std::unique_ptr<EmulatedDevice> device, DeviceMode mode) {
  EmulatedDevice& added = *device;
  devices_.push_back(std::move(device));
  added.Attach(nextSerial_++, NextPath(), mode);
  // Read without a check: devicesMutex_ is still held, so nobody else can look up or open the new
  // device and detach it.
  const auto info = added.Interface();
  PostEvent({BusEvent::Kind::kArrival, added.Id(), info->vendorId, info->productId, info->path});
  SignalAttach();
  return added.Id();
}

// Returns false if the device was already away, but even then a pending re-attach is called off.
bool EmulatedBus::Unplug(DeviceId id) {
  return Device(id).Unplug();
}

bool EmulatedBus::Replug(DeviceId id, DeviceMode mode) {
  // Looked up before the lock below, because Device takes devicesMutex_ itself.
  EmulatedDevice& device = Device(id);
  // Held throughout, so that no plug takes the place meanwhile.
  std::lock_guard lock(devicesMutex_);
  if (device.Attached() || PlaceHeld(device.Place(), &device)) return false;
  device.Unplug();  // calls off a pending re-attach
  device.Attach(nextSerial_++, NextPath(), mode);
  // Unlike in AddDevice, the device is already known to others and may have been unplugged again
  // since the attach; no arrival is posted then.
  if (const auto info = device.Interface()) {
    PostEvent({BusEvent::Kind::kArrival, id, info->vendorId, info->productId, info->path});
  }
  SignalAttach();
  return true;
}

EmulatedDevice& EmulatedBus::Device(DeviceId id) {
  std::lock_guard lock(devicesMutex_);
  if (id == 0 || id > devices_.size())
    throw std::out_of_range("no emulated device " + std::to_string(id));
  // The reference outlives the lock: each device is owned through a unique_ptr, so growth of the
  // vector does not move it.
  return *devices_[id - 1];
}

std::vector<DeviceId> EmulatedBus::DeviceIds() const {
  std::lock_guard lock(devicesMutex_);
  std::vector<DeviceId> ids;
  for (const auto& device : devices_) ids.push_back(device->Id());
  return ids;
}

void EmulatedBus::SetReattachDelay(std::chrono::milliseconds delay) {
  reattachDelayMs_ = delay.count();
}

std::chrono::milliseconds EmulatedBus::ReattachDelay() const {
  return std::chrono::milliseconds(reattachDelayMs_.load());
}

bool EmulatedBus::WaitUntilAttached(DeviceId id, DeviceMode mode, std::chrono::milliseconds limit) {
  EmulatedDevice& device = Device(id);
  // The predicate takes the device's lock while attachMutex_ is held. SignalAttach must therefore
  // not be called with a device lock held, or the two threads could deadlock.
  std::unique_lock lock(attachMutex_);
  return attachChanged_.wait_for(lock, limit,
                                 [&] { return device.Attached() && device.Mode() == mode; });
}

// Taking the lock orders the change before a waiter's look at the device.
void EmulatedBus::SignalAttach() {
  { std::lock_guard lock(attachMutex_); }
  attachChanged_.notify_all();
}

std::string EmulatedBus::NextPath() {
  // The number is not reused, so a path remembered from an earlier attachment matches no device
  // later on.
  return "emu/hidraw" + std::to_string(nextPath_++);
}

void EmulatedBus::SetRemovalNoticesLost(DeviceId id, bool lost) {
  Device(id);  // throws for an id the bus never gave out, as every call on a device does
  std::lock_guard lock(lostNoticesMutex_);
  if (lost) {
    lostNotices_.insert(id);
  } else {
    lostNotices_.erase(id);
  }
}

// LeaveLocked calls this with the device's lock held, so work that needs that lock again is left
// to the pump. The path and identity come as arguments because Interface gives nothing once the
// device is detached.
void EmulatedBus::DeviceLeft(EmulatedDevice& device, const std::string& path,
                             EmulatedDevice::Identity identity,
                             std::optional<DeviceMode> reattachAs, std::uint64_t generation) {
  bool noticeLost = false;
  {
    std::lock_guard lock(lostNoticesMutex_);
    noticeLost = lostNotices_.contains(device.Id());
  }
  if (!noticeLost) {
    PostEvent(
        {BusEvent::Kind::kRemoval, device.Id(), identity.vendorId, identity.productId, path});
  }
  if (!reattachAs) return;
  // The delay is read at departure; changing it later does not move a re-attach already scheduled.
  const auto due = EventPump::Clock::now() + ReattachDelay();
  pump_->PostAt(due, [this, &device, generation] {
    // Refused if the device was unplugged or attached again in the meantime. The serial and path
    // number are used up even then, which does no harm as they need only be new.
    if (!device.Reattach(generation, nextSerial_++, NextPath())) return;
    SignalAttach();
    if (const auto info = device.Interface()) {
      // Already on the pump thread, so the event is delivered directly.
      Notify({BusEvent::Kind::kArrival, device.Id(), info->vendorId, info->productId, info->path},
             ++lastEvent_);
    }
  });
}

std::uint64_t EmulatedBus::Subscribe(EventListener listener) {
  std::unique_lock lock(listenersMutex_, std::defer_lock);
  // On the pump thread the caller is a listener run by Notify, which holds this mutex; locking
  // again would deadlock.
  if (!pump_->OnPumpThread()) lock.lock();
  return AddListener(std::move(listener));
}

// Called with listenersMutex_ held (or on the pump thread, which holds it).
std::uint64_t EmulatedBus::AddListener(EventListener listener) {
  const std::uint64_t id = nextListener_++;
  // Stores the last event number given out, so events still queued are not delivered to a
  // newcomer: subscribing at number 5 skips 4 and 5 and starts with 6.
  listeners_.emplace(id, Listener{std::move(listener), lastEvent_.load()});
  return id;
}

// A listener that unsubscribes runs on the pump thread, which already holds the lock; any
// other thread waits here until no listener is running.
void EmulatedBus::Unsubscribe(std::uint64_t listener) {
  std::unique_lock lock(listenersMutex_, std::defer_lock);
  if (!pump_->OnPumpThread()) lock.lock();
  listeners_.erase(listener);
}

void EmulatedBus::PostEvent(const BusEvent& event) {
  // Numbered when posted, not when delivered, since that is what a new listener's starting point
  // is compared with.
  const std::uint64_t number = ++lastEvent_;
  pump_->Post([this, event, number] { Notify(event, number); });
}

void EmulatedBus::Notify(const BusEvent& event, std::uint64_t number) {
  std::lock_guard lock(listenersMutex_);
  // The IDs are copied first because a listener may subscribe or unsubscribe and so change the map
  // during the loop.
  std::vector<std::uint64_t> ids;
  for (const auto& entry : listeners_) {
    if (entry.second.after < number) ids.push_back(entry.first);
  }
  for (std::uint64_t id : ids) {
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;  // dropped by a listener that ran before it
    // A copy, so a listener that unsubscribes itself does not destroy the function being run.
    const EventListener listener = it->second.listener;
    listener(event);
  }
}

// Keeps a single removal watch: a new callback replaces the old one, and an empty one ends the
// watch.
bool EmulatedBus::WatchRemovals(std::function<void()> onRemoval) {
  std::unique_lock lock(listenersMutex_, std::defer_lock);
  if (!pump_->OnPumpThread()) lock.lock();
  if (removalListener_ != 0) listeners_.erase(removalListener_);
  removalListener_ = 0;
  if (onRemoval) {
    // AddListener and not Subscribe, as the mutex is already held here.
    removalListener_ = AddListener([onRemoval = std::move(onRemoval)](const BusEvent& event) {
      if (event.kind == BusEvent::Kind::kRemoval) onRemoval();
    });
  }
  return true;
}

std::optional<std::vector<HidInterfaceInfo>> EmulatedBus::Enumerate() {
  std::lock_guard lock(devicesMutex_);
  std::vector<HidInterfaceInfo> interfaces;
  for (const auto& device : devices_) {
    if (auto info = device->Interface()) interfaces.push_back(std::move(*info));
  }
  return interfaces;
}

HidHandle EmulatedBus::Open(const std::string& path) {
  std::lock_guard lock(devicesMutex_);
  for (const auto& device : devices_) {
    // OpenAt also counts the open and returns the serial of the current attachment, which ties the
    // handle to it.
    const auto serial = device->OpenAt(path);
    if (!serial) continue;
    auto open = std::make_shared<OpenHandle>();
    open->device = device.get();
    open->serial = *serial;
    std::lock_guard handlesLock(handlesMutex_);
    const HidHandle handle = nextHandle_++;
    handles_.emplace(handle, std::move(open));
    return handle;
  }
  return kInvalidHandle;
}

std::optional<std::string> EmulatedBus::PlaceOf(const std::string& path) {
  std::lock_guard lock(devicesMutex_);
  for (const auto& device : devices_) {
    if (device->IsAt(path)) return device->Place();
  }
  return std::nullopt;
}

// A device without a serial number gives the same empty result as an unknown path.
std::optional<std::string> EmulatedBus::SerialOf(const std::string& path) {
  std::lock_guard lock(devicesMutex_);
  for (const auto& device : devices_) {
    if (device->IsAt(path) && !device->SerialNumber().empty()) return device->SerialNumber();
  }
  return std::nullopt;
}

std::shared_ptr<EmulatedBus::OpenHandle> EmulatedBus::Find(HidHandle handle) {
  std::lock_guard lock(handlesMutex_);
  const auto it = handles_.find(handle);
  // The shared pointer keeps the entry alive for a call in progress even if Close removes it from
  // the map.
  return it == handles_.end() ? nullptr : it->second;
}

// Does not take the handle's own lock, so it can answer while a read on that handle is blocked.
EmulatedBus::HandleState EmulatedBus::StateOf(HidHandle handle) {
  const auto open = Find(handle);
  if (!open) return HandleState::kUnknown;
  return open->device->Live(open->serial) ? HandleState::kLive : HandleState::kGone;
}

bool EmulatedBus::OnHandle(HidHandle handle, const HandleCall& call) {
  const auto open = Find(handle);
  if (!open) return false;
  std::lock_guard deviceLock(open->lock);
  // Close may have finished between Find and the lock, hence the second check. The lock stays held
  // for the whole call, so calls on one handle run one after another.
  return !open->closed && call(*open->device, open->serial);
}

bool EmulatedBus::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return OnHandle(handle, [&](EmulatedDevice& device, std::uint64_t serial) {
    EmulatedDevice::Identity identity{};
    if (!device.AttributesOf(serial, identity)) return false;
    attributes = {identity.vendorId, identity.productId};
    return true;
  });
}

bool EmulatedBus::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return OnHandle(handle, [&](EmulatedDevice& device, std::uint64_t serial) {
    return device.Send(serial, report, Exchange::kControl);
  });
}

bool EmulatedBus::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return OnHandle(handle, [&](EmulatedDevice& device, std::uint64_t serial) {
    return device.ControlRead(serial, report);
  });
}

bool EmulatedBus::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return OnHandle(handle, [&](EmulatedDevice& device, std::uint64_t serial) {
    return device.Send(serial, report, Exchange::kStream);
  });
}

// Folds a timeout and a failure into false; ReadReport tells them apart.
bool EmulatedBus::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return ReadReport(handle, report, timeoutMs) == ReadStatus::kOk;
}

ReadStatus EmulatedBus::ReadReport(HidHandle handle, std::span<std::uint8_t> report,
                                   std::uint32_t timeoutMs) {
  // Remains in force if the handle is unknown or closed, because the lambda is not run then.
  ReadStatus status = ReadStatus::kFailed;
  OnHandle(handle, [&](EmulatedDevice& device, std::uint64_t serial) {
    status = device.StreamRead(serial, report, timeoutMs);
    return true;
  });
  return status;
}

void EmulatedBus::Close(HidHandle handle) {
  std::shared_ptr<OpenHandle> open;
  {
    std::lock_guard lock(handlesMutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    open = std::move(it->second);
    handles_.erase(it);
  }
  // Waits for a call still running on this handle, a blocked read included. handlesMutex_ is
  // released by now, so other handles are not held up.
  std::lock_guard deviceLock(open->lock);
  // Stops a call that found the entry before it was erased but had not yet locked it.
  open->closed = true;
}

}  // namespace torva::emu
