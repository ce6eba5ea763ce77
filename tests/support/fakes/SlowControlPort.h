#pragma once

#include <atomic>

#include "device/HidPort.h"
#include "fakes/VirtualClock.h"

namespace torva::testing {

// Another port whose every control transfer (SET_REPORT, GET_REPORT) takes time on a virtual
// clock, as a real device's do: each moves the clock on by a set number of milliseconds before
// the transfer is made, whatever its outcome. Everything else goes straight through.
class SlowControlPort final : public HidPort {
 public:
  SlowControlPort(HidPort& inner, VirtualClock& clock, double transferMs = 0)
      : m_inner(inner), m_clock(clock), m_transferMs(transferMs) {}

  void SetTransferMs(double ms) { m_transferMs.store(ms); }

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return m_inner.Enumerate(); }
  HidHandle Open(const std::string& path) override { return m_inner.Open(path); }
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override {
    return m_inner.GetAttributes(handle, attributes);
  }
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override {
    m_clock.Advance(m_transferMs.load());
    return m_inner.SetOutputReport(handle, report);
  }
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override {
    m_clock.Advance(m_transferMs.load());
    return m_inner.GetInputReport(handle, report);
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
  std::optional<std::string> PlaceOf(const std::string& path) override {
    return m_inner.PlaceOf(path);
  }
  std::optional<std::string> SerialOf(const std::string& path) override {
    return m_inner.SerialOf(path);
  }
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override {
    return m_inner.ControlExchangeMisroute(handle);
  }

 private:
  HidPort& m_inner;
  VirtualClock& m_clock;
  std::atomic<double> m_transferMs;
};

}  // namespace torva::testing
