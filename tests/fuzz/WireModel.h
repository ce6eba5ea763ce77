#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torva::fuzz {

// A request the server must answer, with what its reply is checked against.
struct DueReply {
  std::uint8_t type = 0;
  std::uint16_t inputLength = 0;   // GET_INPUT_REPORT: the length asked for
  std::uint8_t reportId = 0;       // GET_INPUT_REPORT: the report id asked for
  std::uint16_t reportLength = 0;  // WRITE: the report's length
  std::uint16_t readLength = 0;    // READ: the longest report asked for
  std::uint32_t handle = 0;        // CLOSE: the handle closed
};

// The client's side of one connection, read from the fuzz input by the protocol's own rules
// (docs/emulator-protocol.md), written apart from the server's code: the messages the
// client sends, the replies due to them in order, and whether events may follow.
struct ClientStream {
  std::vector<std::uint8_t> bytes;  // what the client sends
  std::vector<DueReply> replies;    // one for each whole, well-formed request before the end
  bool subscribed = false;          // a SUBSCRIBE was answered; only events come after it
};

// Splits `input` into messages and takes the replies due. Requests that only make time pass
// (a READ's timeout, the latency and silent-read faults) are cut short, so that a run ends
// in milliseconds; the server's handling of them is the same. The server must close the
// connection at the first malformed message (a bad length, an unknown type, a body of the
// wrong size); the bytes from there on are sent as they are.
ClientStream ReadClientStream(std::span<const std::uint8_t> input);

// Holds the bytes the server sent against the replies due: each a whole message of 1 to
// 4,096 bytes, the reply type and body layout of its request, statuses the protocol knows,
// OPEN refused exactly when the connection holds as many handles as one may, and after a
// SUBSCRIBE only well-formed events.
void CheckReplies(const ClientStream& stream, std::span<const std::uint8_t> received);

}  // namespace torva::fuzz
