/*
 * Forwards HID calls to an inner port and writes the transfers among them as pcapng packets
 * holding usbmon records. Open ties a handle to a bus and a device address; a transfer then runs
 * through Start, the inner call and Record, which buffers a submit and a complete event and
 * flushes them to the sink. A mutex guards the tables, the buffer and the sink, and is not held
 * during inner calls. After the first failed write the sink is gone, and calls are forwarded
 * without being recorded.
 */
#include "device/capture/CapturePort.h"

#include <charconv>
#include <chrono>

#include "device/capture/Descriptors.h"
#include "device/capture/Pcapng.h"

namespace torva::capture {
namespace {

// HID class requests (HID 1.11, 7.2) and the standard GET_DESCRIPTOR (USB 2.0, 9.4.3).
constexpr std::uint8_t kHostToInterface = 0x21;
constexpr std::uint8_t kInterfaceToHost = 0xA1;
constexpr std::uint8_t kDeviceToHost = 0x80;
constexpr std::uint8_t kGetReport = 0x01;
constexpr std::uint8_t kSetReport = 0x09;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint16_t kInputReport = 0x0100;
constexpr std::uint16_t kOutputReport = 0x0200;
constexpr std::uint8_t kControlOut = 0x00;
constexpr std::uint8_t kControlIn = kEndpointIn;
// Addresses go from 1 to 127, as a host gives them.
constexpr std::uint8_t kLastAddress = 127;

constexpr char kMadeByCapture[] =
    "made by the capture from the device's ids: the port sent no such request";

// The bytes of a report on the wire: report id 0 is not sent.
std::span<const std::uint8_t> WireBytes(std::span<const std::uint8_t> report) {
  // The report must not be empty; the callers forward empty ones before they get here. {0, 5, 6}
  // gives {5, 6}, while {2, 5, 6} stays whole.
  return report[0] == 0 ? report.subspan(1) : report;
}

std::uint16_t Size16(std::size_t size) {
  return static_cast<std::uint16_t>(size);
}

// The bus of a place as sysfs names it: "1-2.3" is on bus 1; 0 when the place tells none.
std::uint16_t BusOf(const std::optional<std::string>& place) {
  if (!place) return 0;
  std::uint16_t bus = 0;
  const char* end = place->data() + place->size();
  const auto [next, error] = std::from_chars(place->data(), end, bus);
  // The number counts only with a dash right after it: "PCIROOT(0)" has no leading digits, "12"
  // has no dash and "70000-1" does not fit 16 bits, so all three give 0.
  return error == std::errc{} && next != end && *next == '-' ? bus : 0;
}

}  // namespace

std::int64_t SystemMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CapturePort::CapturePort(HidPort& inner, std::unique_ptr<CaptureSink> sink, CaptureNotice onFailure,
                         CaptureNow now)
    : inner_(inner),
      onFailure_(std::move(onFailure)),
      now_(std::move(now)),
      sink_(std::move(sink)) {
  if (!sink_) return;
  // A pcapng section starts with its header, and a packet refers to an interface described before
  // it, so both are written before any transfer. A sink that fails here is dropped at once, with
  // the notice.
  AppendSectionHeader(buffer_, "torva-update");
  AppendInterface(buffer_, kLinkTypeUsbLinuxMmapped);
  Flush();
}

std::optional<std::vector<HidInterfaceInfo>> CapturePort::Enumerate() {
  return inner_.Enumerate();
}

HidHandle CapturePort::Open(const std::string& path) {
  const HidHandle handle = inner_.Open(path);
  // A failed open must not use up an address or write descriptors.
  if (handle != kInvalidHandle && handle != kNoDevice) Attach(handle, path);
  return handle;
}

// Asked outside the lock: both may be a round trip to the emulator.
void CapturePort::Attach(HidHandle handle, const std::string& path) {
  const std::uint16_t bus = BusOf(inner_.PlaceOf(path));
  HidAttributes ids;
  // Reset, so that nothing a failed call left in `ids` reaches the descriptors.
  if (!inner_.GetAttributes(handle, ids)) ids = {};
  std::lock_guard lock(mutex_);
  open_[handle] = DeviceAt(path, bus, ids);
}

// A path seen before keeps its address; a new one is a new attachment, whose record starts
// with its descriptors.
CapturePort::UsbDevice CapturePort::DeviceAt(const std::string& path, std::uint16_t bus,
                                             const HidAttributes& ids) {
  // The caller holds the lock, as the address tables and the buffer are changed below. For a known
  // path the bus is still the one just asked for.
  if (const auto known = addresses_.find(path); known != addresses_.end()) {
    return {bus, known->second};
  }
  // After 127 comes 1 again; 0 is never given out.
  lastAddress_ = lastAddress_ == kLastAddress ? 1 : static_cast<std::uint8_t>(lastAddress_ + 1);
  addresses_[path] = lastAddress_;
  const UsbDevice device{bus, lastAddress_};
  if (sink_) AddDescriptors(device, ids);
  return device;
}

// Makes up the two GET_DESCRIPTOR exchanges that let a reader of the capture recognise the device
// before its first report. Both events of an exchange carry the same time, and the comment marks
// them as not observed. Needs a sink, which DeviceAt checks.
void CapturePort::AddDescriptors(const UsbDevice& device, const HidAttributes& ids) {
  const std::int64_t now = now_();
  const auto deviceDescriptor = DeviceDescriptor(ids.vendorId, ids.productId);
  const std::span<const std::uint8_t> configuration = ConfigurationDescriptor();
  for (const auto& [type, bytes] :
       {std::pair{kDescriptorDevice, std::span<const std::uint8_t>(deviceDescriptor)},
        {kDescriptorConfiguration, configuration}}) {
    // The descriptor type goes in the high byte of the setup value and index 0 in the low one:
    // type 2 gives 0x0200.
    const Transfer ask{UrbKind::kControl,
                       kControlIn,
                       SetupPacket(kDeviceToHost, kGetDescriptor,
                                   static_cast<std::uint16_t>(type << 8), 0, Size16(bytes.size())),
                       {},
                       static_cast<std::uint32_t>(bytes.size())};
    AddTransfer(device, ask, now, now, true, bytes, kMadeByCapture);
  }
  Flush();
}

bool CapturePort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return inner_.GetAttributes(handle, attributes);
}

bool CapturePort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  // Without a byte 0 there is no report id to record, so an empty report is only forwarded.
  if (report.empty()) return inner_.SetOutputReport(handle, report);
  const Started started = Start(handle);
  const bool ok = inner_.SetOutputReport(handle, report);
  const auto wire = WireBytes(report);
  // The setup value holds the report type above the report id: output report 5 gives 0x0205.
  // Report 0 gives 0x0200, its id showing here although WireBytes drops it from the data.
  const auto value = static_cast<std::uint16_t>(kOutputReport | report[0]);
  const Transfer transfer{UrbKind::kControl, kControlOut,
                          SetupPacket(kHostToInterface, kSetReport, value, 0, Size16(wire.size())),
                          wire, 0};
  Record(started, transfer, ok, {});
  return ok;
}

bool CapturePort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  if (report.empty()) return inner_.GetInputReport(handle, report);
  // Taken before the call, which may overwrite byte 0 with what it receives.
  const std::uint8_t id = report[0];
  const Started started = Start(handle);
  const bool ok = inner_.GetInputReport(handle, report);
  // With id 0, a 65-byte buffer stands for 64 bytes on the wire; with id 3, for all 65. The port
  // reports success but no count, so the whole body is recorded as received.
  const auto body = id == 0 ? report.subspan(1) : report;
  const auto value = static_cast<std::uint16_t>(kInputReport | id);
  const Transfer transfer{UrbKind::kControl,
                          kControlIn,
                          SetupPacket(kInterfaceToHost, kGetReport, value, 0, Size16(body.size())),
                          {},
                          static_cast<std::uint32_t>(body.size())};
  Record(started, transfer, ok, body);
  return ok;
}

bool CapturePort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  if (report.empty()) return inner_.Write(handle, report);
  const Started started = Start(handle);
  const bool ok = inner_.Write(handle, report);
  // Interrupt transfers have no setup packet, and a write asks for nothing back.
  Record(started, {UrbKind::kInterrupt, kInterruptOut, std::nullopt, WireBytes(report), 0}, ok, {});
  return ok;
}

// A read's report comes with its id in byte 0, which the device never sent.
bool CapturePort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  if (report.empty()) return inner_.Read(handle, report, timeoutMs);
  const Started started = Start(handle);
  const bool ok = inner_.Read(handle, report, timeoutMs);
  const auto body = report.subspan(1);
  const auto asked = static_cast<std::uint32_t>(body.size());
  // A false result, which WinHidPort also gives on a timeout, is recorded as a failed transfer
  // without data.
  Record(started, {UrbKind::kInterrupt, kInterruptIn, std::nullopt, {}, asked}, ok, body);
  return ok;
}

void CapturePort::Close(HidHandle handle) {
  inner_.Close(handle);
  std::lock_guard lock(mutex_);
  open_.erase(handle);
}

bool CapturePort::WatchRemovals(std::function<void()> onRemoval) {
  return inner_.WatchRemovals(std::move(onRemoval));
}

std::optional<std::string> CapturePort::PlaceOf(const std::string& path) {
  return inner_.PlaceOf(path);
}

std::optional<std::string> CapturePort::SerialOf(const std::string& path) {
  return inner_.SerialOf(path);
}

// A capture changes nothing of how the transfers travel: the layer beneath answers.
std::optional<std::string> CapturePort::ControlExchangeMisroute(HidHandle handle) {
  return inner_.ControlExchangeMisroute(handle);
}

// The device is taken as the call starts: another thread may close the handle, and a removal
// does, while the call is under way, and the transfer still went to that device.
CapturePort::Started CapturePort::Start(HidHandle handle) {
  std::lock_guard lock(mutex_);
  const auto device = open_.find(handle);
  // A handle that is not in the table is still recorded, under a default UsbDevice.
  return {device == open_.end() ? UsbDevice{} : device->second, now_()};
}

void CapturePort::Record(const Started& started, const Transfer& transfer, bool ok,
                         std::span<const std::uint8_t> received) {
  // Taken before the lock, so that waiting for another thread's record does not lengthen this
  // transfer.
  const std::int64_t completed = now_();
  std::lock_guard lock(mutex_);
  // Another transfer's failed write may have dropped the sink while this call was under way.
  if (!sink_) return;
  // Both events are written only now, so transfers stand in the file in the order they were
  // recorded, and a submit may carry an earlier time than the packets before it.
  AddTransfer(started.device, transfer, started.microseconds, completed, ok, received);
  Flush();
}

void CapturePort::AddTransfer(const UsbDevice& device, const Transfer& transfer,
                              std::int64_t started, std::int64_t completed, bool ok,
                              std::span<const std::uint8_t> received, std::string_view comment) {
  // Both events share this record and its fresh number, which is what pairs them. The submit
  // length is what is sent plus what is asked for: 64 + 0 for a 64-byte write, 0 + 64 for a read
  // of that size.
  UrbRecord record{++lastUrb_,
                   UrbEvent::kSubmit,
                   transfer.kind,
                   transfer.endpoint,
                   device.address,
                   device.bus,
                   started,
                   kUrbInProgress,
                   static_cast<std::uint32_t>(transfer.sent.size()) + transfer.asked,
                   transfer.setup};
  AddEvent(record, transfer.sent, comment);
  record.event = UrbEvent::kComplete;
  record.microseconds = completed;
  record.status = ok ? 0 : kUrbFailed;
  // The setup packet belongs to the submit event alone.
  record.setup.reset();
  const auto back = ok ? received : std::span<const std::uint8_t>{};
  // On success this is the bytes sent plus those received; a failed transfer has length 0 and no
  // data, whatever its buffer holds.
  record.length = ok ? static_cast<std::uint32_t>(transfer.sent.size() + back.size()) : 0;
  AddEvent(record, back, comment);
}

void CapturePort::AddEvent(const UrbRecord& record, std::span<const std::uint8_t> data,
                           std::string_view comment) {
  // `packet_` is scratch space for one event, while `buffer_` gathers packets until the next
  // Flush.
  packet_.clear();
  AppendUsbmon(packet_, record, data);
  AppendPacket(buffer_, record.microseconds, packet_, comment);
}

void CapturePort::Flush() {
  // The sink must be present; callers check this first. The buffer is emptied even when the write
  // fails, so those bytes are not tried again.
  const bool written = sink_->Write(buffer_);
  buffer_.clear();
  if (written) return;
  // With the sink gone no later call gets here, so the notice is given at most once. From Record
  // and AddDescriptors it runs with the mutex held.
  sink_.reset();
  if (onFailure_) onFailure_();
}

}  // namespace torva::capture
