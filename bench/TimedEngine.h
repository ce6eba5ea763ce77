#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/Clock.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/HidPort.h"

namespace torva::bench {

// What the update stages spent their time on, summed over both stages.
struct StageTimes {
  std::atomic<std::int64_t> wallNs{0};    // from entering a stage to leaving it
  std::atomic<std::int64_t> deviceNs{0};  // inside HID calls (the device and its latency)
  std::atomic<std::int64_t> sleepNs{0};   // inside the clock's sleeps (stage one's pauses)
  std::atomic<std::uint64_t> outputReports{0};
};

// The HID layer with a stopwatch on every call made while a stage runs on this thread.
class TimedPort final : public HidPort {
 public:
  TimedPort(HidPort& inner, StageTimes& times) : m_inner(inner), m_times(times) {}

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return m_inner.Enumerate(); }
  HidHandle Open(const std::string& path) override { return m_inner.Open(path); }
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override {
    return m_inner.GetAttributes(handle, attributes);
  }
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override {
    return m_inner.ControlExchangeMisroute(handle);
  }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override { m_inner.Close(handle); }
  bool WatchRemovals(std::function<void()> onRemoval) override {
    return m_inner.WatchRemovals(std::move(onRemoval));
  }

 private:
  template <typename Call>
  bool Timed(bool isOutput, Call call);

  HidPort& m_inner;
  StageTimes& m_times;
};

// The real clock with a stopwatch on the sleeps made while a stage runs on this thread.
class TimedClock final : public Clock {
 public:
  TimedClock(Clock& inner, StageTimes& times) : m_inner(inner), m_times(times) {}

  void Sleep(std::uint32_t ms) override;
  std::uint32_t TickCount() override { return m_inner.TickCount(); }
  double HighResMs() override { return m_inner.HighResMs(); }
  LocalTime Now() override { return m_inner.Now(); }

 private:
  Clock& m_inner;
  StageTimes& m_times;
};

// The engine, with both stages timed from entry to return.
class TimedDialog final : public CUpdateFirmwareDlg {
 public:
  TimedDialog(WindowOps& window, HidPort& hid, Clock& clock, StageTimes& times)
      : CUpdateFirmwareDlg(window, hid, clock), m_times(times) {}

  // Called on the worker thread as stage two begins, before its first call on the device.
  void SetStageTwoHook(std::function<void()> hook) { m_stageTwoHook = std::move(hook); }

  void RunStageOne(const McuImage& image) override;
  void RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) override;

 private:
  StageTimes& m_times;
  std::function<void()> m_stageTwoHook;
};

}  // namespace torva::bench
