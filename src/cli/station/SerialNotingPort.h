#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "device/HidPort.h"

namespace torva::cli {

// A single run's HID layer, passed through unchanged, that notes the serial number of the
// TORVA-LX2 the engine opens, for the run's record: the engine keeps its device's path to
// itself on its own threads, and the unit may be gone by the time the run ends.
class SerialNotingPort final : public HidPort {
 public:
  explicit SerialNotingPort(HidPort& inner) : inner_(inner) {}

  // The serial number of the last TORVA-LX2 opened that had one; safe from any thread.
  std::optional<std::string> Noted() const;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return inner_.Enumerate(); }
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override {
    return inner_.SetOutputReport(handle, report);
  }
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override {
    return inner_.GetInputReport(handle, report);
  }
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override {
    return inner_.ControlExchangeMisroute(handle);
  }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override {
    return inner_.Write(handle, report);
  }
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override {
    return inner_.Read(handle, report, timeoutMs);
  }
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override {
    return inner_.WatchRemovals(std::move(onRemoval));
  }
  std::optional<std::string> PlaceOf(const std::string& path) override {
    return inner_.PlaceOf(path);
  }
  std::optional<std::string> SerialOf(const std::string& path) override {
    return inner_.SerialOf(path);
  }

 private:
  HidPort& inner_;
  mutable std::mutex mutex_;
  std::map<HidHandle, std::string> paths_;
  std::optional<std::string> noted_;
};

}  // namespace torva::cli
