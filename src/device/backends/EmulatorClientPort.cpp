#include "EmulatorClientPort.h"

#include <algorithm>
#include <limits>
#include <string>

#include "ReceivedReport.h"
#include "device/FailureCause.h"
#include "RemovalWatcher.h"
#include "emuwire/Wire.h"

namespace torva {
namespace {

using emuwire::kNoSocket;
using emuwire::MessageReader;
using emuwire::MessageWriter;
using emuwire::Readiness;
using emuwire::Received;
using emuwire::SocketHandle;
using emuwire::Type;

// Bounds the connections kept idle, not those in use: callers that find the pool empty connect
// anew, and the surplus is closed as it comes back.
constexpr std::size_t kMaxIdleConnections = 8;
constexpr std::uint8_t kOk = 0;
// A server sends SUBSCRIBE's answer and each event whole and at once. The watcher's thread
// waits here and stopping the watcher waits for it, so a server that does not is given up
// on soon and tried again.
constexpr int kPromptMessageMs = 1000;

// What a failed status says, as a failure's cause.
std::string StatusCause(std::uint8_t status) {
  // A status without a case, say 200, drops out of the switch and is reported by its number;
  // to_string promotes the byte to int, so it prints digits and not a character.
  switch (static_cast<emuwire::Status>(status)) {
    case emuwire::Status::kNoSuchPathOrHandle:
      return "emulator: no such path or handle";
    case emuwire::Status::kGoneOrFailed:
      return "emulator: the device is gone or failed the call";
    case emuwire::Status::kTimedOut:
      return "emulator: no report within the time";
    case emuwire::Status::kOk:
      break;
  }
  return "emulator: status " + std::to_string(status);
}

// A reply body holds a status byte, then the fields of its type.
bool StatusOk(MessageReader& reader) {
  // Reading the status moves the reader on to the first field, so callers run this before they
  // read anything else from the body.
  std::uint8_t status = 0;
  if (!reader.U8(status)) {
    NoteFailureCause("emulator: an empty reply");
    return false;
  }
  if (status != kOk) NoteFailureCause(StatusCause(status));
  return status == kOk;
}

std::uint8_t Code(Type type) {
  return static_cast<std::uint8_t>(type);
}

// A reply of status and report bytes (GET_INPUT_REPORT, READ): puts the bytes into `report`
// (ReceivedReport.h); false on a failed status, a malformed reply, one longer than `report`
// or one without a byte.
bool CopyReportReply(std::span<const std::uint8_t> body, std::span<std::uint8_t> report) {
  MessageReader reader(body);
  std::span<const std::uint8_t> bytes;
  // The tests run in the order of the body and all come before the copy, so 65 bytes for a 64-byte
  // `report` fail with `report` untouched. `bytes` is a view into `body`, which must live until
  // the copy is done.
  if (!StatusOk(reader) || !reader.Bytes(bytes) || !reader.AtEnd() || bytes.size() > report.size())
    return false;
  return TakeReceived(bytes, report);
}

}  // namespace

// Removal notices from a SUBSCRIBE connection of its own, made again whenever it ends.
class EmulatorClientPort::Watcher final : public RemovalWatcher {
 public:
  explicit Watcher(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  // Stops here and not in the base's destructor: the thread calls this class's overrides and uses
  // fd_, which are gone by the time the base is destroyed.
  ~Watcher() override { Stop(); }

 protected:
  bool OpenSource() override {
    fd_ = emuwire::ConnectTo(socketPath_);
    if (fd_ == kNoSocket) return false;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    // The size is tested before body[0] is read, so an empty answer is refused without touching
    // it.
    const bool subscribed =
        emuwire::SendMessage(fd_, MessageWriter(Type::kSubscribe).Finish()) &&
        emuwire::ReceiveMessage(fd_, type, body, kPromptMessageMs) == Received::kMessage &&
        type == emuwire::ReplyType(Type::kSubscribe) && body.size() == 1 && body[0] == kOk;
    if (!subscribed) CloseSource();
    return subscribed;
  }

  Next WaitNext(std::intptr_t stop) override {
    // Quiet time between events is not held to kPromptMessageMs; that limit starts once the socket
    // is readable and covers the arrival of one message.
    const Readiness ready = emuwire::WaitReadable(fd_, stop, -1);
    if (ready == Readiness::kStopped) return Next::kEnd;
    if (ready == Readiness::kFailed) return Next::kLost;
    if (ready != Readiness::kReadable) return Next::kOther;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    // The server went away or restarts: the watcher connects again.
    if (emuwire::ReceiveMessage(fd_, type, body, kPromptMessageMs) != Received::kMessage)
      return Next::kLost;
    MessageReader reader(body);
    std::uint8_t kind = 0;
    std::uint16_t vendorId = 0, productId = 0;
    std::string path;
    // The ids and the path are read to prove the message well formed and then dropped: a removal
    // of any device is passed on, and the listener finds out whether it was its own.
    const bool event = type == Code(Type::kEvent) && reader.U8(kind) && reader.U16(vendorId) &&
                       reader.U16(productId) && reader.Text(path) && reader.AtEnd();
    if (!event) return Next::kLost;  // what follows cannot be framed: start afresh
    return kind == static_cast<std::uint8_t>(emuwire::EventKind::kRemoval) ? Next::kRemoval
                                                                           : Next::kOther;
  }

  void CloseSource() override {
    emuwire::CloseSocket(fd_);
    fd_ = kNoSocket;
  }

 private:
  const std::string socketPath_;
  SocketHandle fd_ = kNoSocket;
};

// The watcher copies the member socketPath_, since the parameter has been moved from by then; this
// relies on socketPath_ being declared before watcher_.
EmulatorClientPort::EmulatorClientPort(std::string socketPath,
                                       std::chrono::milliseconds replyAllowance)
    : socketPath_(std::move(socketPath)),
      replyAllowance_(replyAllowance),
      watcher_(std::make_unique<Watcher>(socketPath_)) {}

EmulatorClientPort::~EmulatorClientPort() {
  // The watcher goes first, so that no removal callback runs while the devices are being closed.
  watcher_.reset();
  for (HidHandle handle : handles_.Handles()) Close(handle);
  // Read without poolMutex_: no other thread may still be inside a call when the port is
  // destroyed.
  for (SocketHandle fd : idle_) emuwire::CloseSocket(fd);
}

// Takes the connection given back last, which has lain idle the shortest and is least likely to
// have been closed by the server. Connecting happens outside the lock, so a slow connect does not
// hold up other callers. A failed connect comes back as kNoSocket, which Exchange reports as
// kClosed.
SocketHandle EmulatorClientPort::TakeConnection(bool& reused) {
  {
    std::lock_guard lock(poolMutex_);
    reused = !idle_.empty();
    if (reused) {
      const SocketHandle fd = idle_.back();
      idle_.pop_back();
      return fd;
    }
  }
  return emuwire::ConnectTo(socketPath_);
}

// Takes a connection whose last reply was read whole; anything unread on it would be taken for the
// answer to the next request.
void EmulatorClientPort::GiveBack(SocketHandle fd) {
  std::lock_guard lock(poolMutex_);
  if (idle_.size() < kMaxIdleConnections) {
    idle_.push_back(fd);
  } else {
    emuwire::CloseSocket(fd);
  }
}

Received EmulatorClientPort::Exchange(SocketHandle fd, std::uint8_t type, const Body& request,
                                      std::uint32_t waitMs, Body& reply) const {
  if (fd == kNoSocket || !emuwire::SendMessage(fd, request)) return Received::kClosed;
  // A read of 5000 ms with the default allowance may take 35000 ms. The sum is made in the wide
  // type of milliseconds and then capped, because a `waitMs` near the 32-bit maximum would not fit
  // the int that ReceiveMessage takes.
  const auto limit = std::chrono::milliseconds(waitMs) + replyAllowance_;
  const auto timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
      limit.count(), std::numeric_limits<int>::max()));
  std::uint8_t replyType = 0;
  const Received got = emuwire::ReceiveMessage(fd, replyType, reply, timeoutMs);
  // A whole message of another type means the two sides are out of step, so it counts as a failure
  // and both callers close the connection.
  if (got == Received::kMessage && replyType != (type | emuwire::kReplyBit))
    return Received::kMalformed;
  return got;
}

std::optional<EmulatorClientPort::Body> EmulatorClientPort::PooledCall(std::uint8_t type,
                                                                       const Body& request) {
  bool reused = false;
  SocketHandle fd = TakeConnection(reused);
  Body body;
  Received got = Exchange(fd, type, request, 0, body);
  // A close on a fresh connection is final, and a timeout or a malformed reply is not tried again,
  // so a request goes out at most twice.
  if (got == Received::kClosed && reused) {
    // The server closed the pooled connection while it lay idle, before or as the request
    // went out: the request goes again on a fresh one.
    emuwire::CloseSocket(fd);
    // Connects directly instead of asking the pool again, where the next connection may have been
    // closed while idle too.
    fd = emuwire::ConnectTo(socketPath_);
    got = Exchange(fd, type, request, 0, body);
  }
  if (got != Received::kMessage) {
    // Whatever is left on this connection can no longer be matched to a request.
    emuwire::CloseSocket(fd);
    return std::nullopt;
  }
  GiveBack(fd);
  return body;
}

std::optional<EmulatorClientPort::Body> EmulatorClientPort::DeviceCall(Remote& device,
                                                                       std::uint8_t type,
                                                                       const Body& request,
                                                                       std::uint32_t waitMs) {
  Body body;
  const Received got = Exchange(device.connection, type, request, waitMs, body);
  // A reply that carries a failed status also returns here, with the connection kept: the device
  // refused one call but can take the next.
  if (got == Received::kMessage) return body;
  NoteFailureCause(got == Received::kTimedOut ? "emulator: no reply in time"
                                              : "emulator: the connection failed");
  // What is left on the connection can no longer be matched to a request; the server frees
  // the handle as the connection goes, so later calls on the device fail at once.
  emuwire::CloseSocket(device.connection);
  device.connection = kNoSocket;
  return std::nullopt;
}

std::optional<std::vector<HidInterfaceInfo>> EmulatorClientPort::Enumerate() {
  const auto body = PooledCall(Code(Type::kEnumerate), MessageWriter(Type::kEnumerate).Finish());
  if (!body) return std::nullopt;
  MessageReader reader(*body);
  std::uint16_t count = 0;
  if (!reader.U16(count)) return std::nullopt;
  // The body has no status byte; it starts with the count, whose 16 bits limit this allocation to
  // 65535 entries. A count of 0 gives an empty list, which means no devices, while nullopt means
  // the list could not be had.
  std::vector<HidInterfaceInfo> interfaces(count);
  for (HidInterfaceInfo& info : interfaces) {
    if (!reader.U16(info.vendorId) || !reader.U16(info.productId) || !reader.Text(info.path))
      return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return interfaces;
}

HidHandle EmulatorClientPort::Open(const std::string& path) {
  Remote device{0, emuwire::ConnectTo(socketPath_)};
  // A failed connect or call becomes an empty body, which StatusOk refuses, so every failure
  // leaves through the one branch below.
  const Body body = DeviceCall(device, Code(Type::kOpen),
                               MessageWriter(Type::kOpen).Text(path).Finish())
                        .value_or(Body{});
  MessageReader reader(body);
  if (!StatusOk(reader) || !reader.U32(device.handle) || !reader.AtEnd()) {
    emuwire::CloseSocket(device.connection);
    return kInvalidHandle;
  }
  // The caller gets the table's handle; the server's number stays in `device` and has meaning on
  // this connection alone.
  return handles_.Add(device);
}

bool EmulatorClientPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return handles_.With(handle, [&](Remote& device) {
    const auto body = DeviceCall(device, Code(Type::kGetAttributes),
                                 MessageWriter(Type::kGetAttributes).U32(device.handle).Finish());
    if (!body) return false;
    MessageReader reader(*body);
    // Read into a local first, so a reply that breaks off halfway leaves the caller's `attributes`
    // as they were.
    HidAttributes read;
    if (!StatusOk(reader) || !reader.U16(read.vendorId) || !reader.U16(read.productId) ||
        !reader.AtEnd()) {
      return false;
    }
    attributes = read;
    return true;
  });
}

bool EmulatorClientPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return handles_.With(handle, [&](Remote& device) {
    const auto request =
        MessageWriter(Type::kSetOutputReport).U32(device.handle).Bytes(report).Finish();
    const auto body = DeviceCall(device, Code(Type::kSetOutputReport), request);
    if (!body) return false;
    MessageReader reader(*body);
    return StatusOk(reader) && reader.AtEnd();
  });
}

bool EmulatorClientPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return handles_.With(handle, [&](Remote& device) {
    // The first byte of `report` is input here: it names the report wanted, and must be set before
    // the call. An empty `report` asks for id 0.
    const std::uint8_t reportId = report.empty() ? 0 : report[0];
    const auto request =
        MessageWriter(Type::kGetInputReport)
            .U32(device.handle)
            .U16(static_cast<std::uint16_t>(std::min<std::size_t>(report.size(), 0xFFFF)))
            .U8(reportId)
            .Finish();
    const auto body = DeviceCall(device, Code(Type::kGetInputReport), request);
    return body && CopyReportReply(*body, report);
  });
}

bool EmulatorClientPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return handles_.With(handle, [&](Remote& device) {
    const auto body = DeviceCall(device, Code(Type::kWrite),
                                 MessageWriter(Type::kWrite).U32(device.handle).Bytes(report).Finish());
    if (!body) return false;
    MessageReader reader(*body);
    std::uint16_t written = 0;
    return StatusOk(reader) && reader.U16(written) && reader.AtEnd();
  });
}

bool EmulatorClientPort::Read(HidHandle handle, std::span<std::uint8_t> report,
                              std::uint32_t timeoutMs) {
  return handles_.With(handle, [&](Remote& device) {
    const auto request =
        MessageWriter(Type::kRead)
            .U32(device.handle)
            .U16(static_cast<std::uint16_t>(std::min<std::size_t>(report.size(), 0xFFFF)))
            .U32(timeoutMs)
            .Finish();
    // The time goes to the server in the request and also lengthens the wait here. With 1000 ms
    // and the default allowance this side waits 31000 ms, so the server's own timeout status
    // arrives first and the device's connection survives a read that finds nothing.
    const auto body = DeviceCall(device, Code(Type::kRead), request, timeoutMs);
    return body && CopyReportReply(*body, report);
  });
}

// CLOSE before the connection goes, for a server that does not yet free a connection's
// handles with it.
void EmulatorClientPort::Close(HidHandle handle) {
  // Remove waits for a call in flight and makes later ones fail, so the device is used below
  // without its lock. A second Close of the same handle finds nothing and returns.
  auto device = handles_.Remove(handle);
  if (!device) return;
  DeviceCall(*device, Code(Type::kClose), MessageWriter(Type::kClose).U32(device->handle).Finish());
  emuwire::CloseSocket(device->connection);
}

std::optional<std::string> EmulatorClientPort::PlaceOf(const std::string& path) {
  return PathText(Type::kLocation, path);
}

// A server before SERIAL closes the connection at it: no serial number known.
std::optional<std::string> EmulatorClientPort::SerialOf(const std::string& path) {
  return PathText(Type::kSerial, path);
}

std::optional<std::string> EmulatorClientPort::PathText(Type type, const std::string& path) {
  const auto body = PooledCall(Code(type), MessageWriter(type).Text(path).Finish());
  if (!body) return std::nullopt;
  MessageReader reader(*body);
  std::string text;
  if (!StatusOk(reader) || !reader.Text(text) || !reader.AtEnd() || text.empty()) {
    return std::nullopt;
  }
  return text;
}

bool EmulatorClientPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva
