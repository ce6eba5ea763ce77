#include "device/Framing.h"

#include <string>

#include "device/FailureCause.h"

namespace torva {
namespace {

// Each exchange starts with no cause noted; when it fails, the cause names the exchange,
// then what the backend said of it, if anything.
template <typename Call>
bool Exchange(const char* name, Call call) {
  ClearFailureCause();
  if (call()) return true;
  const std::string cause = TakeFailureCause();
  // With a backend cause this gives, for example, "stream output report: hidraw write: No such
  // device"; without one, "stream output report failed".
  NoteFailureCause(cause.empty() ? std::string(name) + " failed" : std::string(name) + ": " + cause);
  return false;
}

}  // namespace

void PutCommandWord(std::span<std::uint8_t, kReportSize> report, std::uint8_t opcode) {
  report[0] = 0;
  report[1] = 0xA5;
  report[2] = opcode;
  report[3] = 0x5A;
  // For CMD_GET_INFO, 0xE1 ^ 0xFF is 0x1E, so the word is A5 E1 5A 1E.
  report[4] = static_cast<std::uint8_t>(opcode ^ 0xFFu);
}

bool HasResponseHeader(std::span<const std::uint8_t, kReportSize> answer, std::uint8_t opcode) {
  return answer[2] == opcode && answer[4] == static_cast<std::uint8_t>(opcode ^ 0xFFu);
}

bool ControlSend(HidPort& port, HidHandle handle, const Report& out) {
  return Exchange("control output report", [&] { return port.SetOutputReport(handle, out); });
}

bool ControlReceive(HidPort& port, HidHandle handle, Report& in) {
  in[0] = 0;
  return Exchange("control input report", [&] {
    // The port sees only the first 33 bytes, so bytes 33 to 64 of the buffer keep their earlier
    // contents.
    return port.GetInputReport(handle, std::span<std::uint8_t>(in).first(kControlInputSize));
  });
}

bool StreamSend(HidPort& port, HidHandle handle, const Report& out) {
  return Exchange("stream output report", [&] { return port.Write(handle, out); });
}

bool StreamReceive(HidPort& port, HidHandle handle, Report& in, std::uint32_t timeoutMs) {
  return Exchange("stream input report", [&] { return port.Read(handle, in, timeoutMs); });
}

// Into a report of its own: what is thrown away never reaches the caller's input report.
std::size_t StreamDiscardQueued(HidPort& port, HidHandle handle, std::uint32_t waitMs,
                                std::size_t most) {
  Report discarded{};
  std::size_t count = 0;
  while (count < most && port.Read(handle, discarded, waitMs)) ++count;
  ClearFailureCause();
  return count;
}

}  // namespace torva
