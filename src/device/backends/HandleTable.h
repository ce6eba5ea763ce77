#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "device/FailureCause.h"
#include "device/HidPort.h"

namespace torva {

// The open devices of a backend. Handles are never handed out twice, and each device has
// its own lock that every call and the close hold, so a close waits for a call in flight.
// The cause a call on a handle that is not open leaves.
inline constexpr char kNotOpenCause[] = "the device is not open";

template <typename Device>
class HandleTable {
 public:
  HidHandle Add(Device device) {
    auto slot = std::make_shared<Slot>();
    slot->device = std::move(device);
    std::lock_guard lock(mutex_);
    const HidHandle handle = next_++;
    slots_.emplace(handle, std::move(slot));
    return handle;
  }

  // Runs `call` on the device under its lock; false for an unknown or closed handle, most
  // often one the removal handler has closed.
  bool With(HidHandle handle, const std::function<bool(Device&)>& call) {
    bool result = false;
    if (Ask(handle, [&](Device& device) { result = call(device); })) return result;
    NoteFailureCause(kNotOpenCause);
    return false;
  }

  // Runs `call` on the device under its lock, as With does; false for a handle that is not
  // open, which here is an answer rather than a failed call and leaves no cause.
  bool Ask(HidHandle handle, const std::function<void(Device&)>& call) {
    const auto slot = Find(handle);
    if (!slot) return false;
    std::lock_guard deviceLock(slot->lock);
    if (!slot->open) return false;
    call(slot->device);
    return true;
  }

  // Takes the device out once no call is inside it; nullopt for an unknown handle.
  std::optional<Device> Remove(HidHandle handle) {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(mutex_);
      const auto it = slots_.find(handle);
      if (it == slots_.end()) return std::nullopt;
      slot = std::move(it->second);
      slots_.erase(it);
    }
    std::lock_guard deviceLock(slot->lock);
    slot->open = false;
    return std::move(slot->device);
  }

  // Every handle still open, for a backend that closes them all on its way out.
  std::vector<HidHandle> Handles() {
    std::lock_guard lock(mutex_);
    std::vector<HidHandle> handles;
    for (const auto& entry : slots_) handles.push_back(entry.first);
    return handles;
  }

 private:
  struct Slot {
    std::mutex lock;
    Device device{};
    bool open = true;
  };

  std::shared_ptr<Slot> Find(HidHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = slots_.find(handle);
    return it == slots_.end() ? nullptr : it->second;
  }

  std::mutex mutex_;
  std::map<HidHandle, std::shared_ptr<Slot>> slots_;
  HidHandle next_ = 1;  // kNoDevice is 0; kInvalidHandle is never reached
};

}  // namespace torva
