#include "EmulatorClientPort.h"

#include <algorithm>

#include "ReceivedReport.h"
#include "RemovalWatcher.h"
#include "emuwire/Wire.h"

namespace torva {
namespace {

using emuwire::kNoSocket;
using emuwire::MessageReader;
using emuwire::MessageWriter;
using emuwire::Readiness;
using emuwire::SocketHandle;
using emuwire::Type;

constexpr std::size_t kMaxIdleConnections = 8;
// How long a reply may take beyond what the request itself waits (a silent control read
// stalls for seconds); past it the server is taken as hung and the call fails.
constexpr std::uint32_t kReplyAllowanceMs = 30000;
constexpr std::uint8_t kOk = 0;
// A server answers SUBSCRIBE at once. The watcher's thread waits here and stopping the
// watcher waits for it, so a server that does not answer is given up on soon and tried again.
constexpr int kSubscribeReplyMs = 1000;

bool WaitReadable(SocketHandle socket, int timeoutMs) {
  return emuwire::WaitReadable(socket, emuwire::kNoWaitHandle, timeoutMs) == Readiness::kReadable;
}

int PollTimeout(std::uint32_t waitMs) {
  const std::uint64_t total = std::uint64_t{waitMs} + kReplyAllowanceMs;
  return static_cast<int>(std::min<std::uint64_t>(total, 0x7FFFFFFF));
}

// A reply body holds a status byte, then the fields of its type.
bool StatusOk(MessageReader& reader) {
  std::uint8_t status = 0;
  return reader.U8(status) && status == kOk;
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
  if (!StatusOk(reader) || !reader.Bytes(bytes) || !reader.AtEnd() || bytes.size() > report.size())
    return false;
  return TakeReceived(bytes, report);
}

}  // namespace

// Removal notices from a SUBSCRIBE connection of its own, made again whenever it ends.
class EmulatorClientPort::Watcher final : public RemovalWatcher {
 public:
  explicit Watcher(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  ~Watcher() override { Stop(); }

 protected:
  bool OpenSource() override {
    fd_ = emuwire::ConnectTo(socketPath_);
    if (fd_ == kNoSocket) return false;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    const bool subscribed =
        emuwire::SendMessage(fd_, MessageWriter(Type::kSubscribe).Finish()) &&
        WaitReadable(fd_, kSubscribeReplyMs) &&
        emuwire::ReceiveMessage(fd_, type, body) == emuwire::Received::kMessage &&
        type == emuwire::ReplyType(Type::kSubscribe) && body.size() == 1 && body[0] == kOk;
    if (!subscribed) CloseSource();
    return subscribed;
  }

  Next WaitNext(std::intptr_t stop) override {
    const Readiness ready = emuwire::WaitReadable(fd_, stop, -1);
    if (ready == Readiness::kStopped) return Next::kEnd;
    if (ready == Readiness::kFailed) return Next::kLost;
    if (ready != Readiness::kReadable) return Next::kOther;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    // The server went away or restarts: the watcher connects again.
    if (emuwire::ReceiveMessage(fd_, type, body) != emuwire::Received::kMessage) return Next::kLost;
    MessageReader reader(body);
    std::uint8_t kind = 0;
    std::uint16_t vendorId = 0, productId = 0;
    std::string path;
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

EmulatorClientPort::EmulatorClientPort(std::string socketPath)
    : socketPath_(std::move(socketPath)), watcher_(std::make_unique<Watcher>(socketPath_)) {}

EmulatorClientPort::~EmulatorClientPort() {
  watcher_.reset();
  for (HidHandle handle : handles_.Handles()) Close(handle);
  for (SocketHandle fd : idle_) emuwire::CloseSocket(fd);
}

SocketHandle EmulatorClientPort::TakeConnection() {
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      const SocketHandle fd = idle_.back();
      idle_.pop_back();
      return fd;
    }
  }
  return emuwire::ConnectTo(socketPath_);
}

void EmulatorClientPort::GiveBack(SocketHandle fd) {
  std::lock_guard lock(poolMutex_);
  if (idle_.size() < kMaxIdleConnections) {
    idle_.push_back(fd);
  } else {
    emuwire::CloseSocket(fd);
  }
}

std::optional<std::vector<std::uint8_t>> EmulatorClientPort::Call(
    std::uint8_t type, const std::vector<std::uint8_t>& request, std::uint32_t waitMs) {
  const SocketHandle fd = TakeConnection();
  if (fd == kNoSocket) return std::nullopt;
  std::uint8_t replyType = 0;
  std::vector<std::uint8_t> body;
  const bool answered =
      emuwire::SendMessage(fd, request) && WaitReadable(fd, PollTimeout(waitMs)) &&
      emuwire::ReceiveMessage(fd, replyType, body) == emuwire::Received::kMessage &&
      replyType == (type | emuwire::kReplyBit);
  if (!answered) {
    // Whatever is left on this connection can no longer be matched to a request.
    emuwire::CloseSocket(fd);
    return std::nullopt;
  }
  GiveBack(fd);
  return body;
}

std::optional<std::vector<HidInterfaceInfo>> EmulatorClientPort::Enumerate() {
  const auto body = Call(Code(Type::kEnumerate), MessageWriter(Type::kEnumerate).Finish(), 0);
  if (!body) return std::nullopt;
  MessageReader reader(*body);
  std::uint16_t count = 0;
  if (!reader.U16(count)) return std::nullopt;
  std::vector<HidInterfaceInfo> interfaces(count);
  for (HidInterfaceInfo& info : interfaces) {
    if (!reader.U16(info.vendorId) || !reader.U16(info.productId) || !reader.Text(info.path))
      return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return interfaces;
}

HidHandle EmulatorClientPort::Open(const std::string& path) {
  const auto body = Call(Code(Type::kOpen), MessageWriter(Type::kOpen).Text(path).Finish(), 0);
  if (!body) return kInvalidHandle;
  MessageReader reader(*body);
  std::uint32_t remote = 0;
  if (!StatusOk(reader) || !reader.U32(remote) || !reader.AtEnd()) return kInvalidHandle;
  return handles_.Add(remote);
}

bool EmulatorClientPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return handles_.With(handle, [&](std::uint32_t remote) {
    const auto body = Call(Code(Type::kGetAttributes),
                           MessageWriter(Type::kGetAttributes).U32(remote).Finish(), 0);
    if (!body) return false;
    MessageReader reader(*body);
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
  return handles_.With(handle, [&](std::uint32_t remote) {
    const auto request = MessageWriter(Type::kSetOutputReport).U32(remote).Bytes(report).Finish();
    const auto body = Call(Code(Type::kSetOutputReport), request, 0);
    if (!body) return false;
    MessageReader reader(*body);
    return StatusOk(reader) && reader.AtEnd();
  });
}

bool EmulatorClientPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return handles_.With(handle, [&](std::uint32_t remote) {
    const std::uint8_t reportId = report.empty() ? 0 : report[0];
    const auto request =
        MessageWriter(Type::kGetInputReport)
            .U32(remote)
            .U16(static_cast<std::uint16_t>(std::min<std::size_t>(report.size(), 0xFFFF)))
            .U8(reportId)
            .Finish();
    const auto body = Call(Code(Type::kGetInputReport), request, 0);
    return body && CopyReportReply(*body, report);
  });
}

bool EmulatorClientPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return handles_.With(handle, [&](std::uint32_t remote) {
    const auto body =
        Call(Code(Type::kWrite), MessageWriter(Type::kWrite).U32(remote).Bytes(report).Finish(), 0);
    if (!body) return false;
    MessageReader reader(*body);
    std::uint16_t written = 0;
    return StatusOk(reader) && reader.U16(written) && reader.AtEnd();
  });
}

bool EmulatorClientPort::Read(HidHandle handle, std::span<std::uint8_t> report,
                              std::uint32_t timeoutMs) {
  return handles_.With(handle, [&](std::uint32_t remote) {
    const auto request =
        MessageWriter(Type::kRead)
            .U32(remote)
            .U16(static_cast<std::uint16_t>(std::min<std::size_t>(report.size(), 0xFFFF)))
            .U32(timeoutMs)
            .Finish();
    const auto body = Call(Code(Type::kRead), request, timeoutMs);
    return body && CopyReportReply(*body, report);
  });
}

void EmulatorClientPort::Close(HidHandle handle) {
  const auto remote = handles_.Remove(handle);
  if (remote) Call(Code(Type::kClose), MessageWriter(Type::kClose).U32(*remote).Finish(), 0);
}

std::optional<std::string> EmulatorClientPort::PlaceOf(const std::string& path) {
  const auto body =
      Call(Code(Type::kLocation), MessageWriter(Type::kLocation).Text(path).Finish(), 0);
  if (!body) return std::nullopt;
  MessageReader reader(*body);
  std::string place;
  if (!StatusOk(reader) || !reader.Text(place) || !reader.AtEnd() || place.empty()) {
    return std::nullopt;
  }
  return place;
}

bool EmulatorClientPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva
