#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/Framing.h"
#include "device/HidPort.h"
#include "fakes/VirtualClock.h"

namespace torva::testing {

// One call a stage made on the device or on the clock, in the order it was made.
struct PortEvent {
  enum class Kind { Write, Read, SetOutput, GetInput, Sleep };
  Kind kind = Kind::Write;
  // 1-based number of this call among the calls of its kind.
  std::uint64_t number = 0;
  HidHandle handle = kNoDevice;
  // What a send carried, or what a read answered (unchanged input bytes when it failed).
  Report bytes{};
  bool ok = true;
  // The read's timeout, or the sleep's length.
  std::uint32_t value = 0;
};

// A device port for the stage tests. The stream exchange answers as a scripted device does
// (every command frame may queue one answer; a read with nothing queued expires); the
// control exchange answers each input-report read from a script. Every call is recorded, and
// a rule may fail any call or act at that moment (unplug, withdraw the start request). Calls
// on any handle but kHandle fail, so a stage that keeps using a stale handle is caught.
class StagePort : public HidPort {
 public:
  static constexpr HidHandle kHandle = 0x51;

  using StreamDevice = std::function<std::optional<Report>(const Report& written)>;
  using ControlDevice = std::function<std::optional<Report>(std::uint64_t readNumber)>;
  // Runs before every call with the call as far as it is known; false fails the call.
  using Rule = std::function<bool(const PortEvent& call)>;

  void SetStreamDevice(StreamDevice device);
  void SetControlDevice(ControlDevice device);
  void SetRule(Rule rule);
  // Queues an answer for the stream reads as the device does when it answers a command
  // frame: one left unread by a run that was cut, or one that comes late.
  void QueueAnswer(const Report& answer);

  std::vector<PortEvent> Events() const;
  std::vector<PortEvent> Events(PortEvent::Kind kind) const;
  void RecordSleep(std::uint32_t ms);

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return std::nullopt; }
  HidHandle Open(const std::string&) override { return kInvalidHandle; }
  bool GetAttributes(HidHandle, HidAttributes&) override { return false; }
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle) override {}
  bool WatchRemovals(std::function<void()>) override { return false; }

 private:
  PortEvent Begin(PortEvent::Kind kind, HidHandle handle);
  bool Allowed(const PortEvent& call);
  void Finish(PortEvent call);

  mutable std::mutex m_lock;
  // Shared, so that a call takes the current script without copying what it captured.
  std::shared_ptr<const StreamDevice> m_streamDevice;
  std::shared_ptr<const ControlDevice> m_controlDevice;
  std::shared_ptr<const Rule> m_rule;
  std::deque<Report> m_queued;
  std::vector<PortEvent> m_events;
  std::uint64_t m_counts[5] = {};
};

// A virtual clock whose sleeps also land in the port's record, between the device calls.
class StageClock : public VirtualClock {
 public:
  explicit StageClock(StagePort& port) : VirtualClock(1.0), m_port(port) {}
  void Sleep(std::uint32_t ms) override {
    m_port.RecordSleep(ms);
    VirtualClock::Sleep(ms);
  }

 private:
  StagePort& m_port;
};

// True when bytes 1..4 carry a command word (A5, opcode, 5A, complement).
bool IsCommandFrame(std::span<const std::uint8_t> report);

}  // namespace torva::testing
