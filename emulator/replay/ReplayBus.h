#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CaptureScript.h"
#include "emulator/ServedBus.h"

namespace torva::emu {

// The device side of a capture, served as the bus: each attachment answers as the captured
// device did, in the captured order, and checks that the host sends what the captured host
// sent. The first difference (the frame, what the capture holds, what came) is said once
// and the device stops answering, so the run ends as it would with a device gone silent.
// An attachment leaves once its last report is done, and the next attaches after the time
// the capture had between the two; the last leaves too when its last transfer failed.
class ReplayBus final : public ServedBus {
 public:
  // `say` is told the first difference, or that the host did as captured to the end.
  ReplayBus(CaptureScript script, std::function<void(const std::string&)> say);
  ~ReplayBus() override;
  ReplayBus(const ReplayBus&) = delete;
  ReplayBus& operator=(const ReplayBus&) = delete;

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
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  // A capture keeps no serial number: the replayed device has none.
  std::optional<std::string> SerialOf(const std::string& /*path*/) override { return std::nullopt; }
  // The replayed device is reached on the pipes the capture shows.
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }

 private:
  using Lock = std::unique_lock<std::mutex>;
  // The host's send, checked against the next step.
  bool Sent(HidHandle handle, std::span<const std::uint8_t> report, Exchange exchange);
  // The device's answer from the next step; nullopt when there is none to give.
  std::optional<bool> Answered(HidHandle handle, std::span<std::uint8_t> report, Exchange exchange);
  // The step the host has reached on `handle`, or nullptr (said once) when the host left
  // the capture.
  const ScriptStep* Next(HidHandle handle, bool fromHost, Exchange exchange,
                         std::span<const std::uint8_t> seen);
  // Says the difference, once; called with the lock held.
  void Differ(const ScriptStep* expected, bool fromHost, Exchange exchange,
              std::span<const std::uint8_t> seen);
  // After a step: the attachment leaves when it has none left, the next attaches later.
  void Advance(Lock& lock);
  bool Live(HidHandle handle) const;
  std::string PathOf(std::size_t attachment) const;
  void Post(BusEvent::Kind kind, std::size_t attachment, Lock& lock);
  void Attacher();

  const CaptureScript script_;
  const std::function<void(const std::string&)> say_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t current_ = 0;
  std::size_t step_ = 0;
  bool present_ = true;
  bool done_ = false;  // a difference was said, or the end reached
  bool stopping_ = false;
  std::optional<std::chrono::steady_clock::time_point> attachAt_;
  std::map<HidHandle, std::size_t> handles_;
  HidHandle nextHandle_ = 1;
  std::map<std::uint64_t, EventListener> listeners_;
  std::uint64_t nextListener_ = 1;
  std::mutex listenersMutex_;  // held while listeners run
  std::mutex watchMutex_;
  std::uint64_t removalListener_ = 0;
  std::thread attacher_;
};

}  // namespace torva::emu
