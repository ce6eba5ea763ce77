#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emuwire/Socket.h"

// The emulated HID bus protocol: length-prefixed messages over a stream socket (Unix or
// TCP), spoken by torva-device-emu and by the updater's emulator client.
namespace torva::emuwire {

inline constexpr std::uint32_t kMaxMessageLength = 4096;  // type and body
inline constexpr std::uint8_t kReplyBit = 0x80;

enum class Type : std::uint8_t {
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

enum class Status : std::uint8_t {
  kOk = 0,
  kNoSuchPathOrHandle = 1,
  kGoneOrFailed = 2,
  kTimedOut = 3,
};

enum class EventKind : std::uint8_t { kArrival = 1, kRemoval = 2 };

inline std::uint8_t ReplyType(Type request) {
  return static_cast<std::uint8_t>(request) | kReplyBit;
}

// Builds one message: the type, then the fields in order.
class MessageWriter {
 public:
  explicit MessageWriter(std::uint8_t type) : bytes_{0, 0, 0, 0, type} {}
  explicit MessageWriter(Type type) : MessageWriter(static_cast<std::uint8_t>(type)) {}

  MessageWriter& U8(std::uint8_t value);
  MessageWriter& U16(std::uint16_t value);
  MessageWriter& U32(std::uint32_t value);
  // A path or byte string: u16 length, then the bytes. Longer strings are cut at 65535.
  MessageWriter& Bytes(std::span<const std::uint8_t> bytes);
  MessageWriter& Text(std::string_view text);

  // The framed message; empty when it is longer than the protocol allows.
  std::vector<std::uint8_t> Finish() const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads the fields of a body in order. Every read fails once the body is short.
class MessageReader {
 public:
  explicit MessageReader(std::span<const std::uint8_t> body) : body_(body) {}

  bool U8(std::uint8_t& value);
  bool U16(std::uint16_t& value);
  bool U32(std::uint32_t& value);
  bool Bytes(std::span<const std::uint8_t>& bytes);
  bool Text(std::string& text);
  bool AtEnd() const { return pos_ == body_.size(); }

 private:
  bool Take(std::size_t count, std::span<const std::uint8_t>& out);

  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
};

// Blocking socket I/O of whole messages. A receive with a time limit has the whole message
// within it, not only its first byte, so a peer that stops halfway holds no one up.
enum class Received : std::uint8_t { kMessage, kClosed, kMalformed, kTimedOut };
inline constexpr int kNoTimeLimit = -1;
Received ReceiveMessage(SocketHandle socket, std::uint8_t& type, std::vector<std::uint8_t>& body,
                        int timeoutMs = kNoTimeLimit);
bool SendMessage(SocketHandle socket, const std::vector<std::uint8_t>& message);

}  // namespace torva::emuwire
