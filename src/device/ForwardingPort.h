/*
 * Lets layers be stacked on a HID port: arguments go to the wrapped port and its answer comes back
 * as it is, so handles, timeouts and failures keep the inner port's meaning.
 */
#pragma once

#include <utility>

#include "device/HidPort.h"

namespace torva {

// A port over another that passes every call through unchanged: a layer derives from it and
// overrides only the calls it changes (notes, slows, hooks or answers itself).
class ForwardingPort : public HidPort {
 public:
  // Keeps only a reference, so the inner port must outlive this one.
  explicit ForwardingPort(HidPort& inner) : m_inner(inner) {}

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return m_inner.Enumerate(); }
  HidHandle Open(const std::string& path) override { return m_inner.Open(path); }
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override {
    return m_inner.GetAttributes(handle, attributes);
  }
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override {
    return m_inner.SetOutputReport(handle, report);
  }
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override {
    return m_inner.GetInputReport(handle, report);
  }
  // A layer that changes how control reports travel must override this too, or it reports the
  // inner port's route as its own.
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override {
    return m_inner.ControlExchangeMisroute(handle);
  }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override {
    return m_inner.Write(handle, report);
  }
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override {
    return m_inner.Read(handle, report, timeoutMs);
  }
  void Close(HidHandle handle) override { m_inner.Close(handle); }
  bool WatchRemovals(std::function<void()> onRemoval) override {
    return m_inner.WatchRemovals(std::move(onRemoval));
  }
  // HidPort's default for this and SerialOf is nullopt, so without these two overrides the wrapped
  // backend's answer would be lost silently.
  std::optional<std::string> PlaceOf(const std::string& path) override {
    return m_inner.PlaceOf(path);
  }
  std::optional<std::string> SerialOf(const std::string& path) override {
    return m_inner.SerialOf(path);
  }

 protected:
  // Lets an override do its own part and still pass the call on.
  HidPort& Inner() { return m_inner; }

 private:
  HidPort& m_inner;
};

}  // namespace torva
