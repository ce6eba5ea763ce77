/*
 * Follows a package transfer as a state machine and checks each call the host makes against the
 * state in m_next. A poll goes out and its answer is read; that answer ends the run, counts as
 * idle, or asks for a piece that is refused or sent in frames. Idle, refused and served cycles
 * meet in CycleDone, which expects another poll unless the request limit is reached. End records
 * the outcome, and CheckEnd, called last, holds the window's message, progress and version text
 * against it.
 */
#include "StageTwoChecker.h"

#include <algorithm>

#include "ReferenceBytes.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/ZlibCrc.h"

namespace torva::fuzz {
namespace {

constexpr int kIdleBudget = 1000;
// The budget may sink to this value but not below: counting down from 1000, the 995th idle answer
// leaves 5 and the run goes on, the 996th leaves 4 and ends it.
constexpr int kIdleFloor = 5;
constexpr int kRequestLimit = 3000;
// The idle answers that may follow each other: those the idle budget bears, and the one that
// ends the run; and as many refused requests without a piece served.
constexpr int kLongestIdleStretch = kIdleBudget - kIdleFloor + 1;
constexpr int kMostRefusals = kLongestIdleStretch;
constexpr std::uint32_t kLongestPiece = 1536;
constexpr std::uint32_t kFirstFrameBytes = 56;
constexpr std::uint32_t kLaterFrameBytes = 64;
constexpr int kDoneProgress = 164;
// Serving's time: 1,080 ms for each piece of the longest length the package takes, and 995 idle
// answers of 25 ms on top. The stage looks at it before each poll, a clock read or two before
// the poll goes out: a poll may follow that look by this much.
constexpr double kPieceTimeMs = 1080;
constexpr double kLongestPauseMs = 995 * 25;
constexpr double kLookToPollMs = 10;

constexpr int kServed = 0;
constexpr int kAnswerNotSent = -1;
constexpr int kNoAnswer = -2;
constexpr int kIdleRanOut = -3;
constexpr int kDeviceRefused = -4;
constexpr int kPollNotSent = -5;

const testing::MessageBoxRecord kUpdatedBox{"Update OK,please plug out your device!", "Update",
                                            MB_ICONINFORMATION};
const testing::MessageBoxRecord kFailedBox{"Update failed,please plug out and try again!", "Update",
                                           MB_ICONERROR};
const testing::MessageBoxRecord kUpToDateBox{
    "Device version is equal or higher than File version\nCan't be Updated!", "Error",
    MB_ICONERROR};

// The opcode's complement follows two bytes after it, as 0x19 does for 0xE6. Without the cast, ~
// would give a negative int that never equals a byte.
bool Header(std::span<const std::uint8_t> report, std::uint8_t opcode) {
  return report[2] == opcode && report[4] == static_cast<std::uint8_t>(~opcode);
}

Report PollFrame() {
  Report frame{};
  frame[1] = 0xA5, frame[2] = 0xE2, frame[3] = 0x5A, frame[4] = 0x1D;
  return frame;
}

// Frame 0 gives eight bytes to the CRC and sequence, so it holds 56 package bytes; the rest is
// divided by 64, rounded up. 56 bytes take 1 frame, 57 take 2, and 1536 take 1 + 1543 / 64 = 25.
std::uint32_t FramesFor(std::uint32_t length) {
  if (length == 0) return 0;
  if (length <= kFirstFrameBytes) return 1;
  return 1 + (length - kFirstFrameBytes + kLaterFrameBytes - 1) / kLaterFrameBytes;
}

// Measured at the piece's start, with the fraction cut off: offset 1536 in a package of 4096 bytes
// gives 64 + 37 = 101.
int ProgressAt(std::uint32_t offset, std::size_t packageLength) {
  return 64 +
         static_cast<int>(static_cast<double>(offset) / static_cast<double>(packageLength) * 100.0);
}

// A part piece counts as a whole one: 1537 bytes make 2 pieces, so the limit is 2 * 1080 + 24875 =
// 27035 ms.
double TimeLimitMs(std::size_t packageLength) {
  const std::size_t pieces = (packageLength + kLongestPiece - 1) / kLongestPiece;
  return static_cast<double>(pieces) * kPieceTimeMs + kLongestPauseMs;
}

}  // namespace

StageTwoChecker::StageTwoChecker(std::span<const std::uint8_t> package, int initialProgress,
                                 const testing::RecordingWindow& window,
                                 const testing::VirtualClock& clock)
    : m_package(package),
      m_window(window),
      m_clock(clock),
      m_startMs(clock.ElapsedMs()),
      m_timeLimitMs(TimeLimitMs(package.size())),
      m_progress(initialProgress) {}

void StageTwoChecker::Sent(Exchange exchange, const Report& frame, bool ok) {
  ++m_calls;
  FuzzCheck(exchange == Exchange::kControl, "stage two sent over the stream exchange");
  FuzzCheck(m_next != Next::kEnded, "a report sent after the run had to end");
  FuzzCheck(m_next != Next::kAnswer, "a report sent where the poll's answer was due");
  FuzzCheck(!m_withdrawn, "a report sent after the start request was withdrawn");
  if (m_next == Next::kPoll) {
    FuzzCheck(frame == PollFrame(), "a poll frame that is not the bare command word");
    FuzzCheck(m_idleInRow < kLongestIdleStretch, "polls that go on past the idle budget");
    FuzzCheck(m_refusedSinceServed < kMostRefusals,
              "polls that go on past the refusals allowed without a piece served");
    FuzzCheck(ServingMs() < m_timeLimitMs + kLookToPollMs, "a poll after serving's time was up");
    // The window must show the last served piece's progress before this poll; idle and refused
    // cycles leave the expected value as it was.
    CheckProgress(m_progress, "the progress after the last piece served");
    if (!ok) return End(kPollNotSent);
    m_next = Next::kAnswer;
    return;
  }
  // Frames are compared by index, so their order matters as well as their bytes. One that failed
  // to go out ends the run before it is counted.
  FuzzCheck(frame == ExpectedFrame(m_framesSent), "an answer frame with other bytes than due");
  if (!ok) return End(kAnswerNotSent);
  if (++m_framesSent == m_framesDue) RequestServed();
}

void StageTwoChecker::Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) {
  ++m_calls;
  FuzzCheck(exchange == Exchange::kControl, "stage two read over the stream exchange");
  FuzzCheck(m_next == Next::kAnswer, "a read where no poll's answer was due");
  if (!ok) return End(kNoAnswer);
  if (Header(report, 0xE6)) return End(report[5] == 0 ? kServed : kDeviceRefused);
  if (Header(report, 0xE2)) return TakeRequest(report);
  Idle();
}

void StageTwoChecker::TakeRequest(std::span<const std::uint8_t> report) {
  m_request = {ReferenceLe32(report, 5), ReferenceLe32(report, 9), ReferenceLe32(report, 13)};
  // Summed in 64 bits, since offset 0xFFFFFF00 plus length 0x200 would wrap to 0x100 in 32 and
  // could pass the bounds test. That test must precede subspan, which needs a range inside the
  // package.
  const std::uint64_t end = std::uint64_t{m_request.offset} + m_request.length;
  m_idleBudget = kIdleBudget;
  m_idleInRow = 0;
  if (m_request.length > kLongestPiece || end > m_package.size()) return Refused();
  m_crc = testing::ZlibCrc(m_package.subspan(m_request.offset, m_request.length));
  m_framesDue = FramesFor(m_request.length);
  m_framesSent = 0;
  // A request of length zero is due no frames, so it counts as served at once.
  if (m_framesDue == 0) return RequestServed();
  m_next = Next::kFrames;
}

void StageTwoChecker::Idle() {
  ++m_idleInRow;
  if (--m_idleBudget < kIdleFloor) return End(kIdleRanOut);
  CycleDone();
}

void StageTwoChecker::Refused() {
  // Idle answers in between do not reset this count, but a served piece does. The 996th refusal
  // ends the run with the code of a spent idle budget.
  if (++m_refusedSinceServed == kMostRefusals) return End(kIdleRanOut);
  CycleDone();
}

void StageTwoChecker::RequestServed() {
  ++m_served;
  m_refusedSinceServed = 0;
  m_progress = ProgressAt(m_request.offset, m_package.size());
  CycleDone();
}

void StageTwoChecker::CycleDone() {
  if (m_served >= kRequestLimit) return End(kAnswerNotSent);
  m_next = Next::kPoll;
}

void StageTwoChecker::End(int code) {
  m_next = Next::kEnded;
  m_code = code;
}

// Frame 0: CRC, sequence and 56 package bytes from the offset on (the bytes after a short
// piece included, zeros past the package's end); frame k: the next 64 requested bytes,
// zeros after the piece's end.
Report StageTwoChecker::ExpectedFrame(std::uint32_t index) const {
  Report frame{};
  const std::uint64_t requestEnd = std::uint64_t{m_request.offset} + m_request.length;
  std::uint64_t from = 0, to = 0;
  std::size_t pos = 1;
  if (index == 0) {
    ReferencePutLe32(frame, 1, m_crc);
    ReferencePutLe32(frame, 5, m_request.sequence);
    from = m_request.offset;
    to = std::min<std::uint64_t>(from + kFirstFrameBytes, m_package.size());
    pos = 9;
  } else {
    // With offset 100 and length 130, frame 0 starts at byte 100, frame 1 holds 156 to 219, and
    // frame 2 holds 220 to 229 followed by zeros.
    from = m_request.offset + kFirstFrameBytes + std::uint64_t{kLaterFrameBytes} * (index - 1);
    to = std::min<std::uint64_t>(from + kLaterFrameBytes, requestEnd);
  }
  for (std::uint64_t at = from; at < to; ++at) frame[pos++] = m_package[at];
  return frame;
}

void StageTwoChecker::CheckProgress(int expected, const char* what) const {
  FuzzCheck(m_window.ProgressPos() == expected, what);
}

void StageTwoChecker::CheckEnd(bool serve, std::uint32_t mVersion, std::uint32_t packageVersion) {
  const auto boxes = m_window.MessageBoxes();
  FuzzCheck(boxes.size() == 1, "a run that did not end with exactly one message");
  const auto calls = m_window.Calls();
  FuzzCheck(!calls.empty() && calls.back().op == testing::WindowCall::Op::EnableUpdateButton &&
                calls.back().value == 0,
            "a run that did not end by disabling Update");
  if (!serve) {
    FuzzCheck(m_calls == 0, "a report sent though the device needed nothing");
    FuzzCheck(boxes[0] == (m_progress != 0 ? kUpdatedBox : kUpToDateBox),
              "the wrong message for a device that needed nothing");
    return;
  }
  // A piece cut short by the withdrawal counts as served here, which moves the expected progress
  // to its offset. RequestServed then leaves kPoll behind, so the next test must come second to
  // end the run as failed.
  if (m_withdrawn && m_next == Next::kFrames) RequestServed();
  if (m_withdrawn && m_next == Next::kPoll) End(kAnswerNotSent);
  // A poll left unsent once serving's time was up ends the run as an idle device's does.
  if (m_next == Next::kPoll && ServingMs() >= m_timeLimitMs) End(kIdleRanOut);
  FuzzCheck(m_next == Next::kEnded, "the run ended where the transfer had to go on");
  if (m_code != kServed) {
    FuzzCheck(boxes[0] == kFailedBox, "a failed transfer without the failure message");
    return CheckProgress(m_progress, "the progress after a failed transfer");
  }
  FuzzCheck(boxes[0] == kUpdatedBox, "a completed transfer without the success message");
  CheckProgress(kDoneProgress, "the progress after a completed transfer");
  FuzzCheck(m_window.FieldText(IDC_DEVICE_VERSION) ==
                CUpdateFirmwareDlg::FormatVersionText(mVersion, packageVersion),
            "the device version after a completed transfer");
}

}  // namespace torva::fuzz
