#include "stages/StagePort.h"

#include <algorithm>

namespace torva::testing {

using Kind = PortEvent::Kind;

void StagePort::SetStreamDevice(StreamDevice device) {
  std::lock_guard lock(m_lock);
  m_streamDevice = std::make_shared<const StreamDevice>(std::move(device));
}

void StagePort::SetControlDevice(ControlDevice device) {
  std::lock_guard lock(m_lock);
  m_controlDevice = std::make_shared<const ControlDevice>(std::move(device));
}

void StagePort::SetRule(Rule rule) {
  std::lock_guard lock(m_lock);
  m_rule = std::make_shared<const Rule>(std::move(rule));
}

void StagePort::QueueAnswer(const Report& answer) {
  std::lock_guard lock(m_lock);
  m_queued.push_back(answer);
}

std::vector<PortEvent> StagePort::Events() const {
  std::lock_guard lock(m_lock);
  return m_events;
}

std::vector<PortEvent> StagePort::Events(Kind kind) const {
  std::vector<PortEvent> events;
  for (const PortEvent& event : Events()) {
    if (event.kind == kind) events.push_back(event);
  }
  return events;
}

void StagePort::RecordSleep(std::uint32_t ms) {
  PortEvent event = Begin(Kind::Sleep, kNoDevice);
  event.value = ms;
  Finish(event);
}

PortEvent StagePort::Begin(Kind kind, HidHandle handle) {
  std::lock_guard lock(m_lock);
  PortEvent event;
  event.kind = kind;
  event.number = ++m_counts[static_cast<int>(kind)];
  event.handle = handle;
  return event;
}

bool StagePort::Allowed(const PortEvent& call) {
  std::shared_ptr<const Rule> rule;
  {
    std::lock_guard lock(m_lock);
    rule = m_rule;
  }
  // The rule runs without the lock so that it may act on the engine.
  return call.handle == kHandle && (!rule || !*rule || (*rule)(call));
}

void StagePort::Finish(PortEvent call) {
  std::lock_guard lock(m_lock);
  m_events.push_back(call);
}

bool StagePort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  PortEvent call = Begin(Kind::SetOutput, handle);
  std::copy_n(report.begin(), std::min(report.size(), kReportSize), call.bytes.begin());
  call.ok = report.size() == kReportSize && Allowed(call);
  Finish(call);
  return call.ok;
}

bool StagePort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  PortEvent call = Begin(Kind::GetInput, handle);
  call.ok = report.size() == kControlInputSize && Allowed(call);
  if (call.ok) {
    std::shared_ptr<const ControlDevice> device;
    {
      std::lock_guard lock(m_lock);
      device = m_controlDevice;
    }
    const std::optional<Report> answer = device && *device ? (*device)(call.number) : std::nullopt;
    call.ok = answer.has_value();
    if (answer) std::copy_n(answer->begin(), report.size(), report.begin());
  }
  std::copy(report.begin(), report.end(), call.bytes.begin());
  Finish(call);
  return call.ok;
}

bool StagePort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  PortEvent call = Begin(Kind::Write, handle);
  std::copy_n(report.begin(), std::min(report.size(), kReportSize), call.bytes.begin());
  call.ok = report.size() == kReportSize && Allowed(call);
  if (call.ok) {
    std::lock_guard lock(m_lock);
    if (m_streamDevice && *m_streamDevice) {
      if (std::optional<Report> answer = (*m_streamDevice)(call.bytes)) {
        m_queued.push_back(*answer);
      }
    }
  }
  Finish(call);
  return call.ok;
}

bool StagePort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  PortEvent call = Begin(Kind::Read, handle);
  call.value = timeoutMs;
  call.ok = report.size() == kReportSize && Allowed(call);
  {
    std::lock_guard lock(m_lock);
    // An answer the device queued stays queued when the read fails: it is late, not lost.
    if (call.ok && m_queued.empty()) call.ok = false;  // nothing came within the timeout
    if (call.ok) {
      std::copy(m_queued.front().begin(), m_queued.front().end(), report.begin());
      m_queued.pop_front();
    }
  }
  std::copy_n(report.begin(), std::min(report.size(), kReportSize), call.bytes.begin());
  Finish(call);
  return call.ok;
}

bool IsCommandFrame(std::span<const std::uint8_t> report) {
  return report[1] == 0xA5 && report[3] == 0x5A &&
         report[4] == static_cast<std::uint8_t>(report[2] ^ 0xFFu);
}

}  // namespace torva::testing
