#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "device/ForwardingPort.h"

namespace torva::cli {

// A single run's HID layer, passed through unchanged, that notes the serial number of the
// TORVA-LX2 the engine opens, for the run's record: the engine keeps its device's path to
// itself on its own threads, and the unit may be gone by the time the run ends.
class SerialNotingPort final : public ForwardingPort {
 public:
  explicit SerialNotingPort(HidPort& inner) : ForwardingPort(inner) {}

  // The serial number of the last TORVA-LX2 opened that had one; safe from any thread.
  std::optional<std::string> Noted() const;

  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  void Close(HidHandle handle) override;

 private:
  mutable std::mutex mutex_;
  std::map<HidHandle, std::string> paths_;
  std::optional<std::string> noted_;
};

}  // namespace torva::cli
