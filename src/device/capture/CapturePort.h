#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "device/HidPort.h"
#include "device/capture/UsbmonRecord.h"

namespace torva::capture {

// Where a capture's bytes go: the file, or a test's buffer.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Appends `bytes` whole; false when that failed.
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// Microseconds since the Unix epoch, the capture's timestamps; called from any thread.
using CaptureNow = std::function<std::int64_t()>;
std::int64_t SystemMicroseconds();

// Said once when the capture cannot be written; the update goes on without it.
using CaptureNotice = std::function<void()>;

// Any backend, with every transfer it makes written down as a pcapng file of usbmon packets
// that Wireshark's own USB dissector reads: each call of the control exchange is a
// SET_REPORT or a GET_REPORT on endpoint 0, each call of the stream exchange an interrupt
// transfer on the device's OUT (0x02) or IN (0x81) endpoint, each a submission and a
// completion. Report id 0 is left out of the data, as it is on the wire. The bus is the
// first number of the device's place; each path opened gets an address of its own, as each
// attachment does, and its first open adds the device's and configuration's descriptors
// (marked as made by the capture), from which Wireshark learns the ids and the interface's
// class. A transfer is written once it has completed, in one write, so a crash loses at most
// the one under way. The first write that fails is said and ends the capture, never the run.
class CapturePort final : public HidPort {
 public:
  // `inner` must outlive this port. A null `sink` captures nothing: the capture could not
  // start, and that has been said.
  CapturePort(HidPort& inner, std::unique_ptr<CaptureSink> sink, CaptureNotice onFailure,
              CaptureNow now = SystemMicroseconds);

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
  // Passed through uncaptured, as PlaceOf: the engine never asks it.
  std::optional<std::string> SerialOf(const std::string& path) override;
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;

 private:
  struct UsbDevice {
    std::uint16_t bus = 0;
    std::uint8_t address = 0;
  };
  // One request as it goes on the wire: what it is, what it sends, how much it asks back.
  struct Transfer {
    UrbKind kind = UrbKind::kControl;
    std::uint8_t endpoint = 0;
    std::optional<std::array<std::uint8_t, 8>> setup;
    std::span<const std::uint8_t> sent;
    std::uint32_t asked = 0;
  };

  void Attach(HidHandle handle, const std::string& path);
  UsbDevice DeviceAt(const std::string& path, std::uint16_t bus, const HidAttributes& ids);
  void AddDescriptors(const UsbDevice& device, const HidAttributes& ids);
  // Where and when a call went out.
  struct Started {
    UsbDevice device;
    std::int64_t microseconds = 0;
  };
  Started Start(HidHandle handle);
  // Writes `transfer`'s submission as `started` and its completion now, with `received`.
  void Record(const Started& started, const Transfer& transfer, bool ok,
              std::span<const std::uint8_t> received);
  // Adds one transfer's two packets to buffer_; `comment` goes with both.
  void AddTransfer(const UsbDevice& device, const Transfer& transfer, std::int64_t started,
                   std::int64_t completed, bool ok, std::span<const std::uint8_t> received,
                   std::string_view comment = {});
  void AddEvent(const UrbRecord& record, std::span<const std::uint8_t> data,
                std::string_view comment);
  // Writes buffer_ out; the first failure is said and stops the capture.
  void Flush();

  HidPort& inner_;
  const CaptureNotice onFailure_;
  const CaptureNow now_;
  std::mutex mutex_;  // the monitor and worker loops call at once, on different handles
  std::unique_ptr<CaptureSink> sink_;
  std::map<HidHandle, UsbDevice> open_;
  std::map<std::string, std::uint8_t> addresses_;
  std::uint8_t lastAddress_ = 0;
  std::uint64_t lastUrb_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> packet_;
};

}  // namespace torva::capture
