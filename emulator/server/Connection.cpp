/*
 * Turns the messages of one client into calls on the bus and sends back the results. Serve() takes
 * one request at a time from NextRequest(), lets Answer() pick the method for its type, and sends
 * the reply that method builds; a missing reply ends the connection. A subscription turns the
 * connection for good into an event stream, fed from the bus through a queue. The set of opened
 * handles lifts the idle limit, bounds further opens and is closed with the connection.
 */
#include "Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "emuwire/Wire.h"

namespace torva::emu {
namespace {

using emuwire::MessageReader;
using emuwire::MessageWriter;
using emuwire::Status;
using emuwire::Type;

// Reports are 65 bytes; a longer input report than this is refused rather than allocated.
constexpr std::uint16_t kMaxReportLength = 1024;
// A subscriber that reads nothing is dropped before its backlog grows without bound.
constexpr std::size_t kMaxEventBacklog = 1024;
// A replay has no device model to steer.
constexpr auto kControlRefused = static_cast<std::uint8_t>(ControlCommands::Status::kRefused);
constexpr const char* kNoControlInReplay = "a replay takes no CONTROL commands";

std::uint8_t Code(Status status) {
  return static_cast<std::uint8_t>(status);
}

MessageWriter ReplyTo(Type type) {
  return MessageWriter(emuwire::ReplyType(type));
}

// The body read field by field, accepted only when nothing is left over.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> body) : reader_(body) {}
  // The readers run left to right and stop at the first that fails, so their order must be the
  // order of the fields on the wire. A handle followed by one spare byte fails at AtEnd().
  template <typename... Reads>
  bool Whole(Reads&&... reads) {
    return (reads(reader_) && ...) && reader_.AtEnd();
  }

 private:
  MessageReader reader_;
};

// Each of these helpers makes a reader for Whole() that stores into the caller's variable by
// reference. A malformed body may leave some variables set, so callers use them only after Whole()
// succeeds.
auto U16(std::uint16_t& value) {
  return [&value](MessageReader& r) { return r.U16(value); };
}
auto U32(std::uint32_t& value) {
  return [&value](MessageReader& r) { return r.U32(value); };
}
auto U8(std::uint8_t& value) {
  return [&value](MessageReader& r) { return r.U8(value); };
}
auto Bytes(std::span<const std::uint8_t>& value) {
  return [&value](MessageReader& r) { return r.Bytes(value); };
}
auto Text(std::string& value) {
  return [&value](MessageReader& r) { return r.Text(value); };
}

}  // namespace

Connection::~Connection() {
  for (const HidHandle handle : opened_) bus_.Close(handle);
}

void Connection::Serve() {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  while (NextRequest(type, body)) {
    // Handled here and not in Answer(), because no request follows it: StreamEvents() sends the
    // reply itself and returns only when the stream is over.
    if (type == static_cast<std::uint8_t>(Type::kSubscribe)) {
      if (!body.empty()) return;
      StreamEvents();
      return;
    }
    const Reply reply = Answer(type, body);
    if (!reply || !emuwire::SendMessage(fd_, *reply)) return;
  }
}

// A connection that holds a device open may stay silent for as long as the device stays
// open, as a program leaves a real device open while its user reads the window.
bool Connection::NextRequest(std::uint8_t& type, std::vector<std::uint8_t>& body) {
  const int deadlineMs = static_cast<int>(limits_.readDeadline.count());
  const int idleMs = OpenedHandles().empty() ? deadlineMs : emuwire::kNoTimeLimit;
  // Two limits apply in turn: the wait for a message to begin, then the arrival of the whole of
  // it. With the default 10000 ms a client without handles can take up to 10 s to begin and 10 s
  // more to finish.
  return emuwire::WaitReadable(fd_, emuwire::kNoWaitHandle, idleMs) ==
             emuwire::Readiness::kReadable &&
         emuwire::ReceiveMessage(fd_, type, body, deadlineMs) == emuwire::Received::kMessage;
}

// Drops only handles the bus no longer knows; one in any other state still counts. Without this, a
// handle closed by another connection would keep the idle limit lifted and use up one of
// maxHandles.
const std::set<HidHandle>& Connection::OpenedHandles() {
  std::erase_if(opened_, [this](HidHandle handle) {
    return bus_.StateOf(handle) == ServedBus::HandleState::kUnknown;
  });
  return opened_;
}

Connection::Reply Connection::Answer(std::uint8_t type, std::span<const std::uint8_t> body) {
  switch (static_cast<Type>(type)) {
    case Type::kEnumerate:
      return Enumerate(body);
    case Type::kOpen:
      return Open(body);
    case Type::kClose:
      return Close(body);
    case Type::kGetAttributes:
      return Attributes(body);
    case Type::kSetOutputReport:
      return SendReport(body, false);
    case Type::kGetInputReport:
      return InputReport(body);
    case Type::kWrite:
      return SendReport(body, true);
    case Type::kRead:
      return Read(body);
    case Type::kControl:
      return Control(body);
    case Type::kLocation:
      return Location(body);
    case Type::kSerial:
      return Serial(body);
    default:
      return std::nullopt;
  }
}

// Asked after a call has failed: a handle the bus does not know gets one status, and a known one,
// whose device is gone or whose transfer failed, gets the other.
std::uint8_t Connection::FailureStatus(HidHandle handle) {
  return Code(bus_.StateOf(handle) == ServedBus::HandleState::kUnknown ? Status::kNoSuchPathOrHandle
                                                                       : Status::kGoneOrFailed);
}

Connection::Reply Connection::Enumerate(std::span<const std::uint8_t> body) {
  if (!body.empty()) return std::nullopt;
  // A bus that cannot list its devices is answered as an empty list; the reply has no status field
  // to tell the two apart.
  const auto interfaces = bus_.Enumerate().value_or(std::vector<HidInterfaceInfo>{});
  MessageWriter reply = ReplyTo(Type::kEnumerate);
  reply.U16(static_cast<std::uint16_t>(interfaces.size()));
  for (const auto& info : interfaces) reply.U16(info.vendorId).U16(info.productId).Text(info.path);
  return reply.Finish();
}

Connection::Reply Connection::Open(std::span<const std::uint8_t> body) {
  std::string path;
  if (!Fields(body).Whole(Text(path))) return std::nullopt;
  MessageWriter reply = ReplyTo(Type::kOpen);
  // Checked before the bus is asked, so a refusal leaves nothing to undo. With the default of 64,
  // the 65th open fails until one of the handles is closed.
  if (OpenedHandles().size() >= limits_.maxHandles)
    return reply.U8(Code(Status::kGoneOrFailed)).U32(0).Finish();
  const HidHandle handle = bus_.Open(path);
  if (handle == kInvalidHandle) return reply.U8(Code(Status::kNoSuchPathOrHandle)).U32(0).Finish();
  if (handle > 0xFFFFFFFFu) {  // the wire carries 32 bits; never hand out a cut value
    bus_.Close(handle);
    return reply.U8(Code(Status::kGoneOrFailed)).U32(0).Finish();
  }
  opened_.insert(handle);
  return reply.U8(Code(Status::kOk)).U32(static_cast<std::uint32_t>(handle)).Finish();
}

Connection::Reply Connection::Close(std::span<const std::uint8_t> body) {
  std::uint32_t handle = 0;
  if (!Fields(body).Whole(U32(handle))) return std::nullopt;
  // Asked before the close, after which the bus could no longer tell a handle it had from one it
  // never knew.
  const bool known = bus_.StateOf(handle) != ServedBus::HandleState::kUnknown;
  bus_.Close(handle);
  opened_.erase(handle);
  return ReplyTo(Type::kClose).U8(Code(known ? Status::kOk : Status::kNoSuchPathOrHandle)).Finish();
}

Connection::Reply Connection::Attributes(std::span<const std::uint8_t> body) {
  std::uint32_t handle = 0;
  if (!Fields(body).Whole(U32(handle))) return std::nullopt;
  HidAttributes attributes;
  MessageWriter reply = ReplyTo(Type::kGetAttributes);
  if (!bus_.GetAttributes(handle, attributes))
    return reply.U8(FailureStatus(handle)).U16(0).U16(0).Finish();
  return reply.U8(Code(Status::kOk)).U16(attributes.vendorId).U16(attributes.productId).Finish();
}

// Both send requests have the same body but different replies: the stream write also returns a
// byte count, which is the whole report or 0, never a part.
Connection::Reply Connection::SendReport(std::span<const std::uint8_t> body, bool stream) {
  std::uint32_t handle = 0;
  std::span<const std::uint8_t> report;
  if (!Fields(body).Whole(U32(handle), Bytes(report))) return std::nullopt;
  const bool sent = stream ? bus_.Write(handle, report) : bus_.SetOutputReport(handle, report);
  const std::uint8_t status = sent ? Code(Status::kOk) : FailureStatus(handle);
  if (!stream) return ReplyTo(Type::kSetOutputReport).U8(status).Finish();
  return ReplyTo(Type::kWrite)
      .U8(status)
      .U16(static_cast<std::uint16_t>(sent ? report.size() : 0))
      .Finish();
}

Connection::Reply Connection::InputReport(std::span<const std::uint8_t> body) {
  std::uint32_t handle = 0;
  std::uint16_t length = 0;
  std::uint8_t reportId = 0;
  if (!Fields(body).Whole(U32(handle), U16(length), U8(reportId))) return std::nullopt;
  MessageWriter reply = ReplyTo(Type::kGetInputReport);
  if (length > kMaxReportLength) return reply.U8(Code(Status::kGoneOrFailed)).U16(0).Finish();
  std::vector<std::uint8_t> report(length);
  // The bus call has no parameter for the report id, so the id travels in the first byte of the
  // buffer; a length of 0 has no such byte.
  if (!report.empty()) report[0] = reportId;
  if (!bus_.GetInputReport(handle, report)) return reply.U8(FailureStatus(handle)).U16(0).Finish();
  return reply.U8(Code(Status::kOk)).Bytes(report).Finish();
}

Connection::Reply Connection::Read(std::span<const std::uint8_t> body) {
  std::uint32_t handle = 0, timeoutMs = 0;
  std::uint16_t maxLength = 0;
  if (!Fields(body).Whole(U32(handle), U16(maxLength), U32(timeoutMs))) return std::nullopt;
  std::vector<std::uint8_t> report(std::min<std::size_t>(maxLength, kReportSize));
  MessageWriter reply = ReplyTo(Type::kRead);
  // This can block the connection's thread, and requests sent meanwhile wait until the read ends.
  // A timeout has its own status, which lets the client tell a quiet device from a lost one.
  switch (bus_.ReadReport(handle, report, timeoutMs)) {
    case ReadStatus::kOk:
      return reply.U8(Code(Status::kOk)).Bytes(report).Finish();
    case ReadStatus::kTimedOut:
      return reply.U8(Code(Status::kTimedOut)).U16(0).Finish();
    case ReadStatus::kFailed:
      break;
  }
  return reply.U8(FailureStatus(handle)).U16(0).Finish();
}

Connection::Reply Connection::Control(std::span<const std::uint8_t> body) {
  std::string command;
  if (!Fields(body).Whole(Text(command))) return std::nullopt;
  if (!control_) {
    return ReplyTo(Type::kControl).U8(kControlRefused).Text(kNoControlInReplay).Finish();
  }
  auto answer = control_->Execute(command);
  // Keep the answer inside one message whatever the command printed.
  constexpr std::size_t kRoom = emuwire::kMaxMessageLength - 4;
  if (answer.text.size() > kRoom) answer.text.resize(kRoom);
  return ReplyTo(Type::kControl)
      .U8(static_cast<std::uint8_t>(answer.status))
      .Text(answer.text)
      .Finish();
}

Connection::Reply Connection::Location(std::span<const std::uint8_t> body) {
  std::string path;
  if (!Fields(body).Whole(Text(path))) return std::nullopt;
  const auto place = bus_.PlaceOf(path);
  return ReplyTo(Type::kLocation)
      .U8(Code(place ? Status::kOk : Status::kNoSuchPathOrHandle))
      .Text(place.value_or(""))
      .Finish();
}

// A device without a serial number answers status 0 with an empty one, as one whose
// descriptor names no serial number string.
Connection::Reply Connection::Serial(std::span<const std::uint8_t> body) {
  std::string path;
  if (!Fields(body).Whole(Text(path))) return std::nullopt;
  // An empty serial number is a valid answer, so PlaceOf() decides whether the device is there.
  const bool present = bus_.PlaceOf(path).has_value();
  return ReplyTo(Type::kSerial)
      .U8(Code(present ? Status::kOk : Status::kNoSuchPathOrHandle))
      .Text(present ? bus_.SerialOf(path).value_or("") : "")
      .Finish();
}

// Events are queued by the bus's thread and written here, so a slow subscriber holds up
// only its own connection.
void Connection::StreamEvents() {
  struct Queue {
    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> events;
    bool overflow = false;
  } queue;
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return;
  // Subscribed before the client is told so: an event that comes while the reply is being sent
  // waits in the queue and goes out after it.
  const auto listener = bus_.Subscribe([&queue, wake](const BusEvent& event) {
    auto message = MessageWriter(Type::kEvent)
                       .U8(static_cast<std::uint8_t>(event.kind))
                       .U16(event.vendorId)
                       .U16(event.productId)
                       .Text(event.path)
                       .Finish();
    std::lock_guard lock(queue.mutex);
    // With 1024 messages waiting, the next event is dropped and the flag set; the loop then ends
    // the stream instead of going on with a gap.
    if (queue.events.size() >= kMaxEventBacklog) {
      queue.overflow = true;
    } else {
      queue.events.push_back(std::move(message));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
  });
  bool open = emuwire::SendMessage(fd_, ReplyTo(Type::kSubscribe).U8(Code(Status::kOk)).Finish());
  while (open) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) {
      // The client says nothing more on this connection; anything it sends is dropped.
      std::uint8_t scratch[256];
      open = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0;
    }
    if (fds[1].revents != 0) {
      // One read sets the counter back to 0, however many writes raised it. It comes before the
      // queue is taken: an event queued in between raises the counter again, at worst for an empty
      // pass, where the other order could leave that event waiting.
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
    }
    std::deque<std::vector<std::uint8_t>> pending;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.overflow) open = false;
      // Swapping empties the queue in one step, so sending happens without the lock and the bus's
      // thread never waits for this client's socket.
      pending.swap(queue.events);
    }
    for (const auto& message : pending) open = open && emuwire::SendMessage(fd_, message);
  }
  // The listener refers to the queue and the eventfd, both local to this method, so it must be
  // gone before either is.
  bus_.Unsubscribe(listener);
  ::close(wake);
}

}  // namespace torva::emu
