/*
 * Models the emulator protocol from the client's side, in two passes. ReadClientStream splits the
 * fuzz input into messages, shortens the requests that would just wait, and queues a DueReply for
 * each well-formed one; from the first malformed message on, or after a SUBSCRIBE, the input is
 * passed through raw. CheckReplies then walks the server's bytes and matches them with that queue
 * in order, keeping a ledger of open handles as it goes. Both passes rely on the same framing: a
 * four-byte little-endian length, a type byte, then the body.
 */
#include "WireModel.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "FuzzInput.h"

namespace torva::fuzz {
namespace {

constexpr std::size_t kPrefix = 4;
constexpr std::uint32_t kLongestMessage = 4096;
constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint16_t kReportSize = 65;
// The longest a READ may wait here, in milliseconds: its timeout is either this or none.
constexpr std::uint32_t kLongestReadWait = 1;
// The handles one connection may hold open at once.
constexpr std::size_t kMostHandles = 64;
// Control commands that only make time pass are put in place of this one.
constexpr std::string_view kQuietCommand = "list";

// A reply carries its request's type with the high bit set, so OPEN's 0x02 comes back as 0x82. The
// highest reply type is 0x8C, which keeps kEvent apart from them.
enum Type : std::uint8_t {
  kEnumerate = 0x01,
  kOpen = 0x02,
  kClose = 0x03,
  kGetAttributes = 0x04,
  kSetOutputReport = 0x05,
  kGetInputReport = 0x06,
  kWrite = 0x07,
  kRead = 0x08,
  kSubscribe = 0x09,
  kControl = 0x0A,
  kLocation = 0x0B,
  kSerial = 0x0C,
  kEvent = 0x90,
};

// Low byte first: the bytes 01 02 read with width 2 give 0x0201, or 513. The caller must have made
// sure that the bytes are there.
std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t pos, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= std::uint32_t{bytes[pos + i]} << (8 * i);
  return value;
}

// The fields of a body in order; every read fails once the body is short.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> body) : m_body(body) {}
  bool Take(std::size_t count) {
    // Written as a subtraction that cannot wrap, because m_pos never passes the body's size. A
    // failed take leaves m_pos where it was.
    if (m_body.size() - m_pos < count) return false;
    m_pos += count;
    return true;
  }
  std::optional<std::uint32_t> Number(int width) {
    if (!Take(static_cast<std::size_t>(width))) return std::nullopt;
    return Le(m_body, m_pos - static_cast<std::size_t>(width), width);
  }
  std::optional<std::span<const std::uint8_t>> String() {
    const auto length = Number(2);
    if (!length || !Take(*length)) return std::nullopt;
    return m_body.subspan(m_pos - *length, *length);
  }
  bool AtEnd() const { return m_pos == m_body.size(); }
  std::size_t Pos() const { return m_pos; }

 private:
  std::span<const std::uint8_t> m_body;
  std::size_t m_pos = 0;
};

void Append(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendMessage(std::vector<std::uint8_t>& out, std::uint8_t type,
                   std::span<const std::uint8_t> body) {
  // The length counts the type byte but not itself, so a message with an empty body has length 1.
  Append(out, static_cast<std::uint32_t>(body.size() + 1), 4);
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> body) {
  return {body.begin(), body.end()};
}

// A width of 0 stands for a string with a two-byte length in front. Reading starts wherever
// `fields` already stands, and bytes left over make the result false.
bool Whole(Fields& fields, std::initializer_list<int> widths) {
  for (int width : widths) {
    if (!(width == 0 ? fields.String().has_value() : fields.Number(width).has_value()))
      return false;
  }
  return fields.AtEnd();
}

std::vector<std::uint8_t> QuietControl(std::span<const std::uint8_t> body,
                                       std::span<const std::uint8_t> text) {
  const std::string_view command(reinterpret_cast<const char*>(text.data()), text.size());
  // The words are looked for anywhere in the text, so a command that merely contains one is
  // replaced too. The reply check for CONTROL does not depend on the command, so the due reply
  // stays right.
  if (command.find("latency") == std::string_view::npos &&
      command.find("silent") == std::string_view::npos) {
    return Copy(body);
  }
  std::vector<std::uint8_t> quiet;
  Append(quiet, static_cast<std::uint32_t>(kQuietCommand.size()), 2);
  quiet.insert(quiet.end(), kQuietCommand.begin(), kQuietCommand.end());
  return quiet;
}

// The body to send for a well-formed request, with the reply due filled in; nullopt for a
// body that does not fit its type.
std::optional<std::vector<std::uint8_t>> Request(std::uint8_t type,
                                                 std::span<const std::uint8_t> body,
                                                 DueReply& due) {
  Fields fields(body);
  switch (type) {
    case kEnumerate:
      return body.empty() ? std::optional(Copy(body)) : std::nullopt;
    case kOpen:
    case kLocation:
    case kSerial:
    case kControl: {
      const auto text = fields.String();
      if (!text || !fields.AtEnd()) return std::nullopt;
      return type == kControl ? QuietControl(body, *text) : Copy(body);
    }
    case kClose:
    case kGetAttributes:
      if (!Whole(fields, {4})) return std::nullopt;
      due.handle = Le(body, 0, 4);
      return Copy(body);
    case kSetOutputReport:
    case kWrite: {
      if (!fields.Number(4)) return std::nullopt;
      const auto report = fields.String();
      if (!report || !fields.AtEnd()) return std::nullopt;
      // The cast loses nothing, since the string's own length field is two bytes wide.
      due.reportLength = static_cast<std::uint16_t>(report->size());
      return Copy(body);
    }
    case kGetInputReport:
      if (!Whole(fields, {4, 2, 1})) return std::nullopt;
      due.inputLength = static_cast<std::uint16_t>(Le(body, 4, 2));
      due.reportId = body[6];
      return Copy(body);
    case kRead: {
      if (!Whole(fields, {4, 2, 4})) return std::nullopt;
      due.readLength = static_cast<std::uint16_t>(Le(body, 4, 2));
      std::vector<std::uint8_t> quick = Copy(body);
      // The timeout is the last field, at offset 6, and its remainder by 2 replaces it: 5000
      // becomes 0 and 5001 becomes 1. The message keeps its size, and both kinds of wait stay
      // covered.
      const std::uint32_t wait = Le(body, 6, 4) % (kLongestReadWait + 1);
      for (int i = 0; i < 4; ++i) quick[6 + i] = static_cast<std::uint8_t>(wait >> (8 * i));
      return quick;
    }
    // SUBSCRIBE is handled by ReadClientStream and does not come here; other types without a case
    // count as malformed.
    default:
      return std::nullopt;
  }
}

bool KnownStatus(std::optional<std::uint32_t> status, std::uint32_t highest) {
  return status && *status <= highest;
}

void CheckEvent(std::uint8_t type, std::span<const std::uint8_t> body) {
  FuzzCheck(type == kEvent, "a message after SUBSCRIBE that is not an event");
  Fields fields(body);
  const auto kind = fields.Number(1);
  // The kind must be read first, as Whole goes on from the position behind it.
  FuzzCheck(kind && (*kind == 1 || *kind == 2) && Whole(fields, {2, 2, 0}),
            "an event of the wrong layout");
}

// The handles this connection opened and has not closed: OPEN must succeed below the limit
// (for a path that names something) and fail with status 2 at it.
class HandleLedger {
 public:
  void Opened(std::optional<std::uint32_t> status, std::optional<std::uint32_t> handle) {
    // The test works both ways: with 63 handles held, status 2 is an error, and with 64 held,
    // anything else is. Replies arrive in request order, so the count is the one that held when
    // the server handled this OPEN.
    FuzzCheck((status == 2u) == (held_.size() >= kMostHandles),
              "OPEN refused below the handle limit, or granted past it");
    if (status == 0u) held_.insert(*handle);
  }
  void Closed(std::optional<std::uint32_t> status, std::uint32_t handle) {
    // A refused CLOSE changes nothing, so the handle keeps counting toward the limit.
    if (status == 0u) held_.erase(handle);
  }

 private:
  std::set<std::uint32_t> held_;
};

// The status byte and the layout of the reply's body.
void CheckReply(const DueReply& due, std::uint8_t type, std::span<const std::uint8_t> body,
                HandleLedger& ledger) {
  FuzzCheck(type == (due.type | kReplyBit), "a reply out of order or of the wrong type");
  Fields fields(body);
  // This reply has no status byte and starts with its count, so it must be handled before a status
  // is read.
  if (due.type == kEnumerate) {
    const auto count = fields.Number(2);
    FuzzCheck(count.has_value(), "an ENUMERATE reply without its count");
    for (std::uint32_t i = 0; i < *count; ++i) {
      FuzzCheck(fields.Number(2) && fields.Number(2) && fields.String(),
                "an ENUMERATE reply shorter than its count");
    }
    return FuzzCheck(fields.AtEnd(), "an ENUMERATE reply longer than its count");
  }
  const auto status = fields.Number(1);
  const std::size_t afterStatus = fields.Pos();
  switch (due.type) {
    case kOpen: {
      const auto handle = fields.Number(4);
      // The handle field is present even when OPEN fails, and with status 0 it must not be zero.
      // The ledger reads the handle without testing it, so this check has to come first.
      FuzzCheck(
          KnownStatus(status, 2) && handle && fields.AtEnd() && (*status != 0 || *handle != 0),
          "an OPEN reply of the wrong layout");
      return ledger.Opened(status, handle);
    }
    case kClose:
      FuzzCheck(KnownStatus(status, 1) && fields.AtEnd(), "a CLOSE reply of the wrong layout");
      return ledger.Closed(status, due.handle);
    case kGetAttributes:
      return FuzzCheck(KnownStatus(status, 2) && Whole(fields, {2, 2}),
                       "a GET_ATTRIBUTES reply of the wrong layout");
    case kSetOutputReport:
      return FuzzCheck(KnownStatus(status, 2) && fields.AtEnd(),
                       "a SET_OUTPUT_REPORT reply of the wrong layout");
    case kWrite: {
      const auto written = fields.Number(2);
      FuzzCheck(KnownStatus(status, 2) && written && fields.AtEnd() &&
                    *written == (*status == 0 ? due.reportLength : 0),
                "a WRITE reply of the wrong layout or count");
      return;
    }
    case kGetInputReport:
    case kRead: {
      const auto report = fields.String();
      // READ returns at most one report, so asking for 100 bytes is due 65 and asking for 10 is
      // due 10. GET_INPUT_REPORT is due the full length asked for. With any other status than 0
      // the string must be empty.
      const std::size_t dueLength =
          due.type == kRead ? std::min(due.readLength, kReportSize) : due.inputLength;
      FuzzCheck(KnownStatus(status, due.type == kRead ? 3 : 2) && report && fields.AtEnd() &&
                    report->size() == (*status == 0 ? dueLength : 0),
                "an input report reply of the wrong layout or length");
      return;
    }
    case kControl:
      return FuzzCheck(KnownStatus(status, 2) && Whole(fields, {0}),
                       "a CONTROL reply of the wrong layout");
    case kLocation: {
      const auto place = fields.String();
      // Status 0 and a non-empty place must go together: success with an empty string fails, and
      // so does status 1 with text.
      FuzzCheck(
          KnownStatus(status, 1) && place && fields.AtEnd() && (*status == 0) == !place->empty(),
          "a LOCATION reply of the wrong layout");
      return;
    }
    case kSerial: {
      // A device without a serial number answers an empty one with status 0; a path that
      // names nothing answers an empty one with status 1.
      const auto serial = fields.String();
      FuzzCheck(KnownStatus(status, 1) && serial && fields.AtEnd() &&
                    (*status == 0 || serial->empty()),
                "a SERIAL reply of the wrong layout");
      return;
    }
    case kSubscribe:
      return FuzzCheck(status == 0u && fields.AtEnd() && afterStatus == 1,
                       "a SUBSCRIBE reply of the wrong layout");
    default:
      FuzzCheck(false, "a reply to a request the model does not know");
  }
}

}  // namespace

ClientStream ReadClientStream(std::span<const std::uint8_t> input) {
  ClientStream stream;
  std::size_t pos = 0;
  while (!stream.subscribed && input.size() - pos >= kPrefix) {
    const std::uint32_t length = Le(input, pos, 4);
    // Rejecting length 0 ensures that there is a type byte and keeps length - 1 from wrapping. The
    // limit includes the type byte, so a body has at most 4095 bytes.
    if (length == 0 || length > kLongestMessage || input.size() - pos - kPrefix < length) break;
    const std::uint8_t type = input[pos + kPrefix];
    const auto body = input.subspan(pos + kPrefix + 1, length - 1);
    DueReply due{type};
    const auto sent = type == kSubscribe ? (body.empty() ? std::optional(Copy(body)) : std::nullopt)
                                         : Request(type, body, due);
    // Stopping before `pos` moves leaves the malformed message whole for the raw copy after the
    // loop, and no reply is queued for it.
    if (!sent) break;
    AppendMessage(stream.bytes, type, *sent);
    stream.replies.push_back(due);
    stream.subscribed = type == kSubscribe;
    // Steps by the input's own length, since a replaced CONTROL body may differ in size from the
    // one sent.
    pos += kPrefix + length;
  }
  stream.bytes.insert(stream.bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                      input.end());
  return stream;
}

void CheckReplies(const ClientStream& stream, std::span<const std::uint8_t> received) {
  std::size_t pos = 0;
  std::size_t answered = 0;
  HandleLedger ledger;
  while (pos < received.size()) {
    FuzzCheck(received.size() - pos >= kPrefix, "a message cut short in its length");
    const std::uint32_t length = Le(received, pos, 4);
    FuzzCheck(length >= 1 && length <= kLongestMessage, "a message of a length out of 1..4096");
    FuzzCheck(received.size() - pos - kPrefix >= length, "a message cut short");
    const std::uint8_t type = received[pos + kPrefix];
    const auto body = received.subspan(pos + kPrefix + 1, length - 1);
    // Events are accepted once the queue is used up. SUBSCRIBE ends the parsing, so its reply is
    // the last one queued and an event before it fails as a reply of the wrong type.
    if (answered < stream.replies.size()) {
      CheckReply(stream.replies[answered++], type, body, ledger);
    } else {
      FuzzCheck(stream.subscribed, "a message that answers no request");
      CheckEvent(type, body);
    }
    pos += kPrefix + length;
  }
  // Catches a server that closed early: the loop alone would accept received bytes that stop
  // cleanly between two messages, or none at all.
  FuzzCheck(answered == stream.replies.size(), "a well-formed request left without its reply");
}

}  // namespace torva::fuzz
