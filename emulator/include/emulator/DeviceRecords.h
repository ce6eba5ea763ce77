#pragma once

#include <cstdint>
#include <string>

namespace torva::emu {

// Every call and frame the device has seen, so a run can be held against exact numbers.
struct Counters {
  std::uint64_t opens = 0;          // interface paths of the device opened by the host
  std::uint64_t sendCalls = 0;      // output-report calls, refused ones included
  std::uint64_t readCalls = 0;      // read calls, failed ones included
  std::uint64_t outputReports = 0;  // output reports the device took, both exchanges
  std::uint64_t controlOutputReports = 0;
  std::uint64_t streamOutputReports = 0;
  std::uint64_t commandFrames = 0;  // frames taken as commands (unknown ones included)
  std::uint64_t dataFrames = 0;     // frames taken as data: page chunks, answer frames
  std::uint64_t reads = 0;          // reads that returned a report, both exchanges
  std::uint64_t controlReads = 0;
  std::uint64_t streamReads = 0;
  std::uint64_t answers = 0;         // input reports the device produced
  std::uint64_t droppedAnswers = 0;  // stream reports lost because nobody read them
  std::uint64_t offers = 0;          // version offers seen
  std::uint64_t offersAccepted = 0;
  std::uint64_t pagesErased = 0;
  std::uint64_t pagesCommitted = 0;
  std::uint64_t checksumsAnswered = 0;
  std::uint64_t dataRequests = 0;  // data requests made, repeats and bad ones included
  std::uint64_t repeatedRequests = 0;
  std::uint64_t badRequests = 0;
  std::uint64_t idleAnswers = 0;
  std::uint64_t piecesAccepted = 0;  // answers whose CRC-32 and sequence matched
  std::uint64_t piecesRejected = 0;
  std::uint64_t completions = 0;  // completion answers given
};

enum class ViolationKind : std::uint8_t {
  kMalformedReport,     // not 65 bytes, or a report id other than 0
  kUnexpectedFrame,     // a frame that is neither a known command nor expected data
  kWrongAddress,        // a page address that does not match the page
  kWrongChunkCount,     // a page buffer committed or dropped with other than 8 chunks
  kMissingCommit,       // a filled page buffer dropped without CMD_WRITE_DATA
  kPageOrder,           // a page erased out of the programming order
  kBadCrc,              // an answer whose CRC-32 does not match its bytes
  kBadSequence,         // an answer that does not echo the request's sequence
  kMissingAnswer,       // a poll where the answer to a data request was due
  kShortAnswer,         // fewer answer frames than the requested length needs
  kAnsweredBadRequest,  // frames sent for a request the host must refuse
  kNonZeroPadding,      // bytes after the end of an answer's data that are not zero
};

struct Violation {
  ViolationKind kind;
  std::string detail;
};

const char* ViolationName(ViolationKind kind);

// What the device made of the last OTA transfer.
struct TransferOutcome {
  bool started = false;     // a data request has been made
  bool finished = false;    // completion has been reported
  std::uint8_t status = 0;  // the completion status reported
  bool headerCrcOk = false;
  std::uint32_t entryCount = 0;
  std::uint32_t entriesOk = 0;  // entries whose CRC-32 matched their table entry
  bool versionFound = false;    // ota.xml carried a readable version_code
  std::uint32_t versionCode = 0;
  std::uint64_t bytesReceived = 0;  // bytes of accepted pieces
  // Every check passed: header CRC, every entry CRC, the version code.
  bool Intact() const { return finished && headerCrcOk && entriesOk == entryCount && versionFound; }
};

}  // namespace torva::emu
