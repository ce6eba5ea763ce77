#pragma once

#include <atomic>

#include "device/ForwardingPort.h"
#include "fakes/VirtualClock.h"

namespace torva::testing {

// Another port whose every control transfer (SET_REPORT, GET_REPORT) takes time on a virtual
// clock, as a real device's do: each moves the clock on by a set number of milliseconds before
// the transfer is made, whatever its outcome. Everything else goes straight through.
class SlowControlPort final : public ForwardingPort {
 public:
  SlowControlPort(HidPort& inner, VirtualClock& clock, double transferMs = 0)
      : ForwardingPort(inner), m_clock(clock), m_transferMs(transferMs) {}

  void SetTransferMs(double ms) { m_transferMs.store(ms); }

  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override {
    m_clock.Advance(m_transferMs.load());
    return ForwardingPort::SetOutputReport(handle, report);
  }
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override {
    m_clock.Advance(m_transferMs.load());
    return ForwardingPort::GetInputReport(handle, report);
  }

 private:
  VirtualClock& m_clock;
  std::atomic<double> m_transferMs;
};

}  // namespace torva::testing
