/*
 * Turns fields into length-prefixed little-endian messages and back, and moves whole messages over
 * a stream socket. A writer gathers fields behind four placeholder bytes, which Finish replaces
 * with the length before SendMessage puts the result out. In the other direction ReceiveMessage
 * reads the prefix, checks it, reads that many bytes and splits off the type; a reader then walks
 * the remaining body from front to back.
 */
#include "emuwire/Wire.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/ByteOrder.h"

namespace torva::emuwire {
namespace {

constexpr std::size_t kLengthField = 4;
constexpr std::size_t kMaxString = 0xFFFF;

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Waits for the next bytes until `deadline`, through interrupted waits; true once some came.
bool ReadableBefore(SocketHandle socket, const Clock::time_point& deadline) {
  for (;;) {
    // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    const Readiness ready = WaitReadable(socket, kNoWaitHandle, waitMs);
    if (ready != Readiness::kTimedOut) return ready == Readiness::kReadable;
    if (Clock::now() >= deadline) return false;
  }
}

// Exactly `count` bytes, all of them before `deadline` when there is one.
Received ReceiveAll(SocketHandle socket, std::uint8_t* bytes, std::size_t count,
                    const Deadline& deadline) {
  for (std::size_t done = 0; done < count;) {
    if (deadline && !ReadableBefore(socket, *deadline)) return Received::kTimedOut;
    // A stream may deliver fewer bytes than asked for, so each round asks only for the rest.
    const std::ptrdiff_t got = ReceiveSome(socket, bytes + done, count - done);
    if (got <= 0) return Received::kClosed;
    done += static_cast<std::size_t>(got);
  }
  return Received::kMessage;
}

}  // namespace

MessageWriter& MessageWriter::U8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

MessageWriter& MessageWriter::U16(std::uint16_t value) {
  AppendLe16(bytes_, value);
  return *this;
}

MessageWriter& MessageWriter::U32(std::uint32_t value) {
  AppendLe32(bytes_, value);
  return *this;
}

MessageWriter& MessageWriter::Bytes(std::span<const std::uint8_t> bytes) {
  // The clamp keeps the written length equal to the bytes that follow; a bare cast would turn
  // 65536 into 0.
  const std::size_t count = std::min(bytes.size(), kMaxString);
  U16(static_cast<std::uint16_t>(count));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  return *this;
}

MessageWriter& MessageWriter::Text(std::string_view text) {
  return Bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::vector<std::uint8_t> MessageWriter::Finish() const {
  // The constructor puts in the prefix and the type, so this cannot wrap. A type and one U16 make
  // 7 bytes, length 3.
  const std::size_t length = bytes_.size() - kLengthField;
  if (length > kMaxMessageLength) return {};
  std::vector<std::uint8_t> message = bytes_;
  PutLe32(message, 0, static_cast<std::uint32_t>(length));
  return message;
}

bool MessageReader::Take(std::size_t count, std::span<const std::uint8_t>& out) {
  // Since pos_ never passes the end, the subtraction cannot wrap. A refused take leaves the
  // position where it was.
  if (body_.size() - pos_ < count) return false;
  // This is a view, not a copy: what Bytes hands out lives only as long as the buffer under the
  // body.
  out = body_.subspan(pos_, count);
  pos_ += count;
  return true;
}

bool MessageReader::U8(std::uint8_t& value) {
  std::span<const std::uint8_t> bytes;
  if (!Take(1, bytes)) return false;
  value = bytes[0];
  return true;
}

bool MessageReader::U16(std::uint16_t& value) {
  std::span<const std::uint8_t> bytes;
  if (!Take(2, bytes)) return false;
  value = GetLe16(bytes, 0);
  return true;
}

bool MessageReader::U32(std::uint32_t& value) {
  std::span<const std::uint8_t> bytes;
  if (!Take(4, bytes)) return false;
  value = GetLe32(bytes, 0);
  return true;
}

bool MessageReader::Bytes(std::span<const std::uint8_t>& bytes) {
  std::uint16_t count = 0;
  return U16(count) && Take(count, bytes);
}

bool MessageReader::Text(std::string& text) {
  std::span<const std::uint8_t> bytes;
  if (!Bytes(bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

Received ReceiveMessage(SocketHandle socket, std::uint8_t& type, std::vector<std::uint8_t>& body,
                        int timeoutMs) {
  // One deadline covers both the prefix and the rest of the message.
  Deadline deadline;
  if (timeoutMs >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t prefix[kLengthField];
  if (const Received got = ReceiveAll(socket, prefix, kLengthField, deadline);
      got != Received::kMessage) {
    return got;
  }
  const std::uint32_t length = GetLe32(prefix, 0);
  // Checked before the allocation, so a peer's prefix can claim 4096 bytes at most. Zero is
  // refused because message[0] below needs a type byte.
  if (length == 0 || length > kMaxMessageLength) return Received::kMalformed;
  std::vector<std::uint8_t> message(length);
  if (const Received got = ReceiveAll(socket, message.data(), length, deadline);
      got != Received::kMessage) {
    return got;
  }
  type = message[0];
  body.assign(message.begin() + 1, message.end());
  return Received::kMessage;
}

bool SendMessage(SocketHandle socket, const std::vector<std::uint8_t>& message) {
  // Finish returns an empty vector for an oversized message; SendAll would report success for zero
  // bytes, so that case is caught here.
  return !message.empty() && SendAll(socket, message.data(), message.size());
}

}  // namespace torva::emuwire
