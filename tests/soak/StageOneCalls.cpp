/*
 * Builds one ordered list of the sends and reads of stage one and looks up in it which message a
 * fault at a given call or read leads to. Small helpers append the calls that recur, each send
 * with the text shown when it fails. Both lookups walk that one list, so a change to the order of
 * calls moves the call numbers, the read numbers and the expected messages together.
 */
#include "StageOneCalls.h"

namespace torva::soak {
namespace {

using Kind = StageOneCall::Kind;

constexpr int kPages = 64;
constexpr int kConfigPage = 16;
constexpr int kChunks = 8;

const char kVersionReadError[] = "Device version Read Error!";
const char kFirmwareVersionError[] = "Firmware version error!";
const char kEraseError[] = "Device Rom Erase error!";
const char kDataError[] = "Device Rom Update error!";
const char kWriteError[] = "Device Rom Write error!";
const char kChecksumReadError[] = "Device Checksum Read error!";
const char kChecksumError[] = "Checksum error!";

void Send(std::vector<StageOneCall>& calls, const char* failureText) {
  calls.push_back({Kind::kSend, failureText});
}

void Read(std::vector<StageOneCall>& calls, Kind kind = Kind::kRead) {
  calls.push_back({kind, {}});
}

void EraseAndData(std::vector<StageOneCall>& calls) {
  Send(calls, kEraseError);
  Read(calls);
  for (int chunk = 0; chunk < kChunks; ++chunk) Send(calls, kDataError);
}

void CommitAndFlash(std::vector<StageOneCall>& calls) {
  Send(calls, kWriteError);
  Read(calls);
  Send(calls, kChecksumReadError);
  Read(calls, Kind::kChecksumRead);
}

std::vector<StageOneCall> MakeCalls() {
  std::vector<StageOneCall> calls;
  Read(calls, Kind::kDiscardRead);
  Send(calls, kVersionReadError);
  Read(calls);
  EraseAndData(calls);
  for (int page = 0; page < kPages; ++page) {
    // Page 16 is left out here, so the loop makes 63 rounds of 14 calls, 882 in all; one more
    // round of 14 follows it.
    if (page == kConfigPage) continue;
    EraseAndData(calls);
    CommitAndFlash(calls);
  }
  EraseAndData(calls);
  CommitAndFlash(calls);
  Send(calls, kFirmwareVersionError);
  Read(calls, Kind::kLastRead);
  Send(calls, kFirmwareVersionError);
  return calls;
}

}  // namespace

const std::vector<StageOneCall>& StageOneCalls() {
  static const std::vector<StageOneCall> calls = MakeCalls();
  return calls;
}

std::string MessageWhenUnplugged(std::size_t call) {
  const auto& calls = StageOneCalls();
  if (calls[call - 1].kind == Kind::kChecksumRead) return kChecksumError;
  // The search starts at the call itself: a send gives its own text, a read that of the next send.
  // Call 1 is a read, so it gives the version read error. `call` must lie within 1 to 912.
  for (std::size_t next = call - 1; next < calls.size(); ++next) {
    if (calls[next].kind == Kind::kSend) return calls[next].failureText;
  }
  return {};
}

std::string MessageWhenReadLost(std::size_t read) {
  std::size_t seen = 0;
  for (const StageOneCall& call : StageOneCalls()) {
    // The short circuit keeps sends out of the count, so `seen` numbers reads only. A read number
    // past the last one falls through to the empty string.
    if (call.kind == Kind::kSend || ++seen != read) continue;
    const bool goesOn = call.kind == Kind::kLastRead || call.kind == Kind::kDiscardRead;
    return goesOn ? std::string() : std::string(kChecksumError);
  }
  return {};
}

}  // namespace torva::soak
