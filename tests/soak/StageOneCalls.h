#pragma once

#include <string>
#include <vector>

namespace torva::soak {

// One call of stage one on the device, in the order of a whole run.
struct StageOneCall {
  // kDiscardRead: the read before the first frame, which finds no answer left queued.
  enum class Kind { kSend, kDiscardRead, kRead, kChecksumRead, kLastRead };
  Kind kind;
  // For a send: the message shown when it fails.
  std::string failureText;
};

// The 912 calls stage one makes on a device that needs the image and answers every one:
// 716 sends and 196 reads, the first of them the read that finds nothing left queued.
const std::vector<StageOneCall>& StageOneCalls();

// The message a run shows when the device leaves at stage-one call `call` (1-based): a send
// fails with its own message; after a failed read the next send fails, except that a
// failed checksum read fails its page at once.
std::string MessageWhenUnplugged(std::size_t call);

// The message when stage-one read `read` (1-based) goes unanswered and the device stays:
// its answer comes to the next read instead, so the next page checksum read gets the
// commit's answer and fails the page; only the last read, the final version, has no page
// after it, and the run goes on, as it does when the first read, which finds nothing queued,
// brings nothing. Empty when the run goes on.
std::string MessageWhenReadLost(std::size_t read);

}  // namespace torva::soak
