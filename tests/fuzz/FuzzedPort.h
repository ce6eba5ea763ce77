#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "device/Framing.h"
#include "device/HidPort.h"

namespace torva::fuzz {

enum class Exchange { kControl, kStream };

// What a target checks as the host speaks: each call the engine made on the device, with
// the outcome the input gave it.
class DeviceWatcher {
 public:
  virtual ~DeviceWatcher() = default;
  virtual void Sent(Exchange exchange, const Report& frame, bool ok) = 0;
  // `report` is the caller's buffer as the read left it.
  virtual void Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) = 0;
};

// Things a record may make happen outside the device once its call has returned.
enum class PortEvent {
  kWithdraw,  // the user closes the window: the start request is withdrawn
  kVanish,    // the device leaves: the removal handler drops the handle
};

// A report as the input seeds it, for the engine's buffers at the start of a run: the
// input's next bytes, and zeros where it runs out.
Report SeededReport(FuzzInput& input);

inline constexpr std::size_t kShapeParams = 12;
using ShapeParams = std::array<std::uint8_t, kShapeParams>;
// Builds the answer of a shaped read record (shapes 1..3) from its 12 parameter bytes and the
// last frame the host sent.
using AnswerShaper =
    std::function<Report(std::uint8_t shape, const ShapeParams& params, const Report& lastSent)>;

// What the device does once the fuzz input has run out.
enum class InputEnd {
  kFails,        // every further call fails, so every run ends
  kRepeatsLast,  // the last send record and the last read record answer every further call
                 // for ever (a send succeeds and a read leaves the buffer as it is when
                 // there was none): a run ends only by the host's own limits
};

// One open device whose every result comes from the fuzz input: each send succeeds or
// fails, each read fails or answers any bytes, of any length, as the input's next record
// says. A record may repeat itself for up to 4,096 calls, so that a short input can drive
// a run to its limits.
//
// Send record: one byte; bit 0 fails the send, bit 1 withdraws the start request and bit 2
// drops the device after the call, bit 7 is followed by a u16 repeat count.
// Read record: one byte; bits 0, 1, 2 and 7 as above; bits 3..4 the shape (0: raw bytes,
// a u8 count and that many bytes from byte 0 of the report on; 1..3: the target's shaper,
// with 12 parameter bytes); bit 5 cuts a shaped answer short after a u8 count of bytes.
//
// Every call must be made on the open device (or on no device once it has left), with a
// report of the exchange's size and report id 0.
class FuzzedPort final : public HidPort {
 public:
  static constexpr HidHandle kHandle = 0x77;

  FuzzedPort(FuzzInput& input, DeviceWatcher& watcher, AnswerShaper shaper,
             std::function<void(PortEvent)> onEvent, InputEnd inputEnd = InputEnd::kFails);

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

  std::uint64_t Calls() const { return m_calls; }

 private:
  struct Record {
    std::uint8_t header = 0;
    std::uint32_t repeats = 0;  // further calls this record answers
    std::uint8_t shape = 0;
    std::vector<std::uint8_t> raw;
    ShapeParams params{};
    std::size_t cut = kReportSize;
  };

  bool Send(Exchange exchange, HidHandle handle, std::span<const std::uint8_t> report);
  bool Receive(Exchange exchange, HidHandle handle, std::span<std::uint8_t> report);
  // The record for this call: the current one while it repeats, else the input's next.
  // `fresh` tells whether the record was just read, so its events happen once.
  Record& NextRecord(Record& current, bool isRead, bool& fresh);
  void ReadBody(Record& record);
  void Fill(const Record& record, std::span<std::uint8_t> report) const;
  bool LiveHandle(HidHandle handle);
  void After(const Record& record, bool fresh);

  FuzzInput& m_input;
  DeviceWatcher& m_watcher;
  AnswerShaper m_shaper;
  std::function<void(PortEvent)> m_onEvent;
  InputEnd m_inputEnd;
  Record m_send;
  Record m_read;
  bool m_vanished = false;
  Report m_lastSent{};
  std::uint64_t m_calls = 0;
};

}  // namespace torva::fuzz
