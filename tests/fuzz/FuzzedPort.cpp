/*
 * Plays a device whose behaviour is read from the fuzz input, one record at a time. Send and
 * Receive first check the caller's buffer and handle, then take a record, report the outcome to
 * the watcher and last raise the record's events. Sends and reads each keep a current record of
 * their own but draw on the same input, so the order of calls decides which bytes each one gets.
 * The last report sent goes to the shaper, so an answer can depend on it.
 */
#include "FuzzedPort.h"

#include <algorithm>

namespace torva::fuzz {
namespace {

// Bits of a record's header. For example, 0x92 means a repeat count follows, the shape is 2 (0x10
// >> 3), and the device is withdrawn after the call.
constexpr std::uint8_t kFail = 0x01;
constexpr std::uint8_t kWithdraw = 0x02;
constexpr std::uint8_t kVanish = 0x04;
constexpr std::uint8_t kShapeMask = 0x18;
constexpr int kShapeShift = 3;
constexpr std::uint8_t kCut = 0x20;
constexpr std::uint8_t kRepeat = 0x80;
constexpr std::uint16_t kRepeatMask = 0x0FFF;

}  // namespace

// Where the input is short, the rest of the report stays zero.
Report SeededReport(FuzzInput& input) {
  Report report{};
  const auto bytes = input.Bytes(report.size());
  std::copy(bytes.begin(), bytes.end(), report.begin());
  return report;
}

FuzzedPort::FuzzedPort(FuzzInput& input, DeviceWatcher& watcher, AnswerShaper shaper,
                       std::function<void(PortEvent)> onEvent, InputEnd inputEnd)
    : m_input(input),
      m_watcher(watcher),
      m_shaper(std::move(shaper)),
      m_onEvent(std::move(onEvent)),
      m_inputEnd(inputEnd) {}

// Chooses the record for one call and keeps it in `current`, the caller's slot. A repeat count of
// 3 makes a record serve four calls, and `fresh` is true only for the first, so that its events
// happen once.
FuzzedPort::Record& FuzzedPort::NextRecord(Record& current, bool isRead, bool& fresh) {
  fresh = current.repeats == 0;
  if (!fresh) {
    --current.repeats;
    return current;
  }
  if (m_input.Exhausted() && m_inputEnd == InputEnd::kRepeatsLast) {
    // The record's events have happened once already.
    fresh = false;
    return current;
  }
  current = Record{};
  if (m_input.Exhausted()) {
    // With no input left, each further call fails, so the target meets a dead device and not an
    // endless run of good answers.
    current.header = kFail;
    return current;
  }
  current.header = m_input.U8();
  // The count comes before the body in the input, and the mask limits it to 4095.
  if ((current.header & kRepeat) != 0) current.repeats = m_input.U16() & kRepeatMask;
  if (isRead) ReadBody(current);
  return current;
}

void FuzzedPort::ReadBody(Record& record) {
  record.shape = static_cast<std::uint8_t>((record.header & kShapeMask) >> kShapeShift);
  if (record.shape == 0) {
    // The modulus allows lengths 0 to 65; a length byte of 200 gives 2. Fewer bytes are kept if
    // the input ends first.
    const auto raw = m_input.Bytes(m_input.U8() % (kReportSize + 1));
    record.raw.assign(raw.begin(), raw.end());
    return;
  }
  const auto params = m_input.Bytes(kShapeParams);
  std::copy(params.begin(), params.end(), record.params.begin());
  if ((record.header & kCut) != 0) record.cut = m_input.U8() % (kReportSize + 1);
}

void FuzzedPort::Fill(const Record& record, std::span<std::uint8_t> report) const {
  if (record.shape == 0) {
    // A short answer leaves the tail of the caller's buffer as it was, so stale bytes there stay
    // visible to the code under test.
    std::copy_n(record.raw.begin(), std::min(record.raw.size(), report.size()), report.begin());
    return;
  }
  const Report answer = m_shaper(record.shape, record.params, m_lastSent);
  std::copy_n(answer.begin(), std::min(record.cut, report.size()), report.begin());
}

// A call on the device once it has left fails without a record: nothing answers it.
bool FuzzedPort::LiveHandle(HidHandle handle) {
  // The device's own handle may still be used after it has vanished, and the call just fails.
  // kNoDevice is accepted only from then on; before that it breaks an invariant.
  FuzzCheck(handle == kHandle || handle == kNoDevice, "a call on a handle the device never had");
  FuzzCheck(handle == kHandle || m_vanished, "a call on no device while the device is open");
  return handle == kHandle && !m_vanished;
}

// Runs after the watcher has heard the result, so a vanish does not change the call that carries
// it, only the later ones.
void FuzzedPort::After(const Record& record, bool fresh) {
  if (!fresh) return;
  if ((record.header & kWithdraw) != 0) m_onEvent(PortEvent::kWithdraw);
  if ((record.header & kVanish) != 0) {
    m_vanished = true;
    m_onEvent(PortEvent::kVanish);
  }
}

bool FuzzedPort::Send(Exchange exchange, HidHandle handle, std::span<const std::uint8_t> report) {
  ++m_calls;
  FuzzCheck(report.size() == kReportSize, "an output report of other than 65 bytes");
  FuzzCheck(report[0] == 0, "an output report whose report id is not 0");
  // Kept before the handle is checked, so even a send that fails becomes the report the shaper
  // sees. The size check above keeps the copy within bounds.
  std::copy(report.begin(), report.end(), m_lastSent.begin());
  if (!LiveHandle(handle)) {
    m_watcher.Sent(exchange, m_lastSent, false);
    return false;
  }
  bool fresh = false;
  const Record& record = NextRecord(m_send, false, fresh);
  const bool ok = (record.header & kFail) == 0;
  m_watcher.Sent(exchange, m_lastSent, ok);
  After(record, fresh);
  return ok;
}

bool FuzzedPort::Receive(Exchange exchange, HidHandle handle, std::span<std::uint8_t> report) {
  ++m_calls;
  const bool control = exchange == Exchange::kControl;
  FuzzCheck(report.size() == (control ? kControlInputSize : kReportSize),
            "an input report read into a buffer of the wrong size");
  FuzzCheck(!control || report[0] == 0, "a control read whose byte 0 is not report id 0");
  if (!LiveHandle(handle)) {
    m_watcher.Answered(exchange, report, false);
    return false;
  }
  bool fresh = false;
  const Record& record = NextRecord(m_read, true, fresh);
  const bool ok = (record.header & kFail) == 0;
  // A failed read leaves the buffer untouched, and the watcher is given it as the caller passed it
  // in.
  if (ok) Fill(record, report);
  m_watcher.Answered(exchange, report, ok);
  After(record, fresh);
  return ok;
}

bool FuzzedPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return Send(Exchange::kControl, handle, report);
}

bool FuzzedPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return Receive(Exchange::kControl, handle, report);
}

bool FuzzedPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return Send(Exchange::kStream, handle, report);
}

bool FuzzedPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t) {
  return Receive(Exchange::kStream, handle, report);
}

}  // namespace torva::fuzz
