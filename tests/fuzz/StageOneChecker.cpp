#include "StageOneChecker.h"

#include <algorithm>

#include "ReferenceBytes.h"
#include "core/UpdateFirmwareDlg.h"

namespace torva::fuzz {
namespace {

constexpr int kPages = 64;
constexpr int kConfigPage = 16;
constexpr int kChunks = 8;
constexpr int kPageSize = 512;
constexpr int kChunkSize = 64;
constexpr std::uint32_t kChunkPauseMs = 1;
constexpr std::uint32_t kUnreadable = 0xFFFF;
constexpr int kBarHigh = 164;
constexpr int kMostQueued = 65;
constexpr std::uint16_t kFlashId = 0x011F;
// The run's time: each of its 977 transfers at most (those of 64 pages, page 16's first visit,
// both version reads, the hand-over and the 66 reads that throw queued answers away) at 10 ms,
// each of its 193 erases, commits and flashes at 500 ms more, each of its 504 pauses at 16 ms.
// The stage looks at it before each send, a clock read before the send goes out.
constexpr double kRunTimeLimitMs = 977 * 10 + 193 * 500 + 504 * 16;
constexpr double kLookToSendMs = 1;

constexpr std::uint8_t kGetInfo = 0xE1;
constexpr std::uint8_t kErase = 0xE3;
constexpr std::uint8_t kWriteData = 0xE4;
constexpr std::uint8_t kWriteFlash = 0xE5;
constexpr std::uint8_t kEnterOta = 0xE6;

constexpr char kCaptionError[] = "Error";
constexpr char kVersionReadError[] = "Device version Read Error!";
constexpr char kFirmwareVersionError[] = "Firmware version error!";
constexpr char kEraseError[] = "Device Rom Erase error!";
constexpr char kDataError[] = "Device Rom Update error!";
constexpr char kWriteError[] = "Device Rom Write error!";
constexpr char kChecksumReadError[] = "Device Checksum Read error!";
constexpr char kChecksumError[] = "Checksum error!";
constexpr char kUpToDate[] =
    "Device version is equal or higher than File version\nCan't be Updated!";

int Count(const std::vector<testing::WindowCall::Op>& ops, testing::WindowCall::Op op) {
  return static_cast<int>(std::count(ops.begin(), ops.end(), op));
}

}  // namespace

StageOneChecker::StageOneChecker(const McuImage& image, const StageOneStart& start,
                                 const testing::VirtualClock& clock)
    : m_image(image),
      m_start(start),
      m_clock(clock),
      m_startMs(clock.ElapsedMs()),
      m_frame(start.outReport),
      m_mVersion(start.mVersion) {
  m_steps.push_back({Step::Kind::kCommand, kGetInfo, 0, 0, 0, kVersionReadError});
  m_steps.push_back({Step::Kind::kRead, 0, 0, 0, 0, nullptr, Step::Read::kFirstVersion});
}

// The configuration page is planned twice: the first pass only erases and sends it, the last also
// commits and verifies it. An ordinary page takes 22 steps: 2 for the erase, 16 for eight chunks
// with their pauses, and 4 for the commit, the flash command and their reads. Without pauses the
// last pass takes 14, and the first, which also stops before the commit, takes 10.
void StageOneChecker::AddPage(int page, bool first, bool last) {
  const bool ordinary = !first && !last;
  m_steps.push_back(
      {Step::Kind::kPageCommand, kErase, page, 0, static_cast<std::uint8_t>(page), kEraseError});
  m_steps.push_back({Step::Kind::kRead});
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    m_steps.push_back({Step::Kind::kChunk, 0, page, chunk, 0, kDataError});
    if (ordinary) m_steps.push_back({Step::Kind::kPause});
  }
  if (first) return;
  m_steps.push_back({Step::Kind::kCommand, kWriteData, 0, 0, 0, kWriteError});
  m_steps.push_back({Step::Kind::kRead});
  m_steps.push_back({Step::Kind::kPageCommand, kWriteFlash, page, 0, 1, kChecksumReadError});
  m_steps.push_back({Step::Kind::kRead, 0, page, 0, 0, nullptr, Step::Read::kChecksum});
}

void StageOneChecker::AddHandOver(bool pendingEvenIfNotSent) {
  m_pendingEvenIfNotSent = pendingEvenIfNotSent;
  m_steps.push_back({Step::Kind::kCommand, kEnterOta, 0, 0, 0, kFirmwareVersionError});
}

void StageOneChecker::Decide() {
  m_decided = true;
  // The M version here is the one just read, or the one from identification if that read failed.
  if (m_mVersion < m_image.mVersion || m_start.force) {
    AddPage(kConfigPage, true, false);
    for (int page = 0; page < kPages; ++page) {
      if (page != kConfigPage) AddPage(page, false, false);
    }
    AddPage(kConfigPage, false, true);
    m_steps.push_back({Step::Kind::kCommand, kGetInfo, 0, 0, 0, kFirmwareVersionError});
    m_steps.push_back({Step::Kind::kRead, 0, 0, 0, 0, nullptr, Step::Read::kFinalVersion});
    return AddHandOver(false);
  }
  // With only the S version behind, stage two is pending even if the hand-over cannot be sent;
  // after programming, that takes a successful send.
  if (m_start.sVersion < m_start.packageVersion) return AddHandOver(true);
  m_refused = true;
  End(kUpToDate, kCaptionError, MB_ICONERROR);
}

const StageOneChecker::Step& StageOneChecker::Due(Step::Kind kind, const char* what) {
  FuzzCheck(!m_ended, "a call after stage one had to end");
  FuzzCheck(m_next < m_steps.size(), "a call after the hand-over");
  const Step& step = m_steps[m_next];
  const bool sending = kind != Step::Kind::kRead && kind != Step::Kind::kPause;
  const bool sendDue = step.kind != Step::Kind::kRead && step.kind != Step::Kind::kPause;
  // A sent frame matches any kind of send step; the byte comparison in Sent then tells a command
  // from a chunk.
  FuzzCheck(sending ? sendDue : step.kind == kind, what);
  ++m_next;
  return step;
}

Report StageOneChecker::ExpectedFrame(const Step& step) const {
  Report frame = m_frame;
  frame[0] = 0;
  if (step.kind == Step::Kind::kChunk) {
    // Page 16, chunk 3 starts at 16 * 512 + 3 * 64 = 8,384. The image must hold all 64 pages,
    // since subspan does not check its range.
    const auto chunk = m_image.bytes.subspan(
        static_cast<std::size_t>(step.page * kPageSize + step.chunk * kChunkSize), kChunkSize);
    std::copy(chunk.begin(), chunk.end(), frame.begin() + 1);
    return frame;
  }
  frame[1] = 0xA5, frame[2] = step.opcode, frame[3] = 0x5A;
  // The cast drops the high bits that integer promotion sets: 0xE1 gives 0x1E.
  frame[4] = static_cast<std::uint8_t>(~step.opcode);
  if (step.kind == Step::Kind::kPageCommand) {
    // Page 16 has address 0x2000, which goes out as 00 20 00 00.
    const auto address = static_cast<std::uint32_t>(step.page * kPageSize);
    for (int i = 0; i < 4; ++i) frame[5 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    frame[9] = step.byte9;
  }
  return frame;
}

void StageOneChecker::Sent(Exchange exchange, const Report& frame, bool ok) {
  FuzzCheck(exchange == Exchange::kStream, "stage one sent over the control exchange");
  FuzzCheck(!m_discarding, "a frame sent while answers may still be queued from before");
  FuzzCheck(RunMs() < kRunTimeLimitMs + kLookToSendMs, "a frame sent after stage one's time was up");
  const Step& step = Due(Step::Kind::kCommand, "a frame sent where a read or a pause was due");
  FuzzCheck(frame == ExpectedFrame(step), "a stage-one frame with other bytes than due");
  m_frame = frame;
  const bool handOver = step.kind == Step::Kind::kCommand && step.opcode == kEnterOta;
  if (handOver) m_pending = ok || m_pendingEvenIfNotSent;
  if (!ok) End(step.failureText, kCaptionError, MB_OK);
}

bool StageOneChecker::Discarding(bool ok) {
  if (!m_discarding) return false;
  ++m_discarded;
  m_discarding = ok && m_discarded < kMostQueued;
  return true;
}

bool StageOneChecker::PassedOver(const Step& step, std::span<const std::uint8_t> report, bool& ok) {
  const bool versionRead =
      step.read == Step::Read::kFirstVersion || step.read == Step::Read::kFinalVersion;
  if (!versionRead || !ok || ReferenceBe16(report, 5) == kFlashId) {
    m_passedOver = 0;
    return false;
  }
  if (++m_passedOver <= kMostQueued) {
    --m_next;  // the same read is due again
    return true;
  }
  m_passedOver = 0;
  ok = false;  // no version answer among them: a failed read
  return false;
}

void StageOneChecker::Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) {
  FuzzCheck(exchange == Exchange::kStream, "stage one read over the control exchange");
  if (Discarding(ok)) return;
  const Step& step = Due(Step::Kind::kRead, "a read where a frame or a pause was due");
  if (PassedOver(step, report, ok)) return;
  const std::uint32_t version = std::uint32_t{report[7]} << 8 | report[8];
  switch (step.read) {
    case Step::Read::kFirstVersion:
      if (ok) m_mVersion = version == kUnreadable ? 0 : version;
      return Decide();
    case Step::Read::kFinalVersion:
      m_finalVersionRead = true;
      if (!ok) return;
      m_mVersion = version;
      if (version != m_image.mVersion) End(kFirmwareVersionError, kCaptionError, MB_OK);
      return;
    case Step::Read::kChecksum: {
      const std::uint32_t expected =
          ReferenceLe32(m_image.pageChecksumBytes, static_cast<std::size_t>(step.page) * 4);
      if (!ok || ReferenceLe32(report, 5) != expected)
        return End(kChecksumError, kCaptionError, MB_OK);
      ++m_verified;
      return;
    }
    case Step::Read::kNone:
      return;
  }
}

void StageOneChecker::Slept(std::uint32_t ms) {
  FuzzCheck(!m_discarding, "a pause while answers may still be queued from before");
  Due(Step::Kind::kPause, "a pause where no chunk of an ordinary page was just sent");
  FuzzCheck(ms == kChunkPauseMs, "a pause after a chunk of other than 1 ms");
}

void StageOneChecker::End(const char* text, const char* caption, unsigned type) {
  m_ended = true;
  m_box = {text, caption, type};
}

void StageOneChecker::EndAtTimeUp() {
  if (m_ended || m_next >= m_steps.size() || RunMs() < kRunTimeLimitMs) return;
  const Step& step = m_steps[m_next];
  if (step.kind == Step::Kind::kRead || step.kind == Step::Kind::kPause) return;
  // As the send had failed: the hand-over's pending flag too.
  if (step.kind == Step::Kind::kCommand && step.opcode == kEnterOta) {
    m_pending = m_pendingEvenIfNotSent;
  }
  End(step.failureText, kCaptionError, MB_OK);
}

void StageOneChecker::CheckEnd(const testing::RecordingWindow& window, bool stageTwoPending,
                               std::uint32_t mVersion) {
  EndAtTimeUp();
  FuzzCheck(m_ended || (m_decided && m_next == m_steps.size()),
            "stage one ended where it had to go on");
  const auto boxes = window.MessageBoxes();
  FuzzCheck(m_ended ? boxes.size() == 1 && boxes[0] == m_box : boxes.empty(),
            "stage one's ending without the message it calls for");
  FuzzCheck(stageTwoPending == m_pending, "stage two pending after stage one, or not, wrongly");
  FuzzCheck(mVersion == m_mVersion, "the M version stage one leaves is not the one read");
  const auto ops = window.Ops();
  FuzzCheck(Count(ops, testing::WindowCall::Op::BeginWaitCursor) == 1 &&
                Count(ops, testing::WindowCall::Op::EndWaitCursor) == 1 &&
                ops.back() == testing::WindowCall::Op::EndWaitCursor,
            "the wait cursor not shown for the whole run");
  const bool barSet = m_decided;
  FuzzCheck(!barSet || (window.ProgressLow() == 0 && window.ProgressHigh() == kBarHigh),
            "the bar's range not 0..164");
  FuzzCheck(window.ProgressPos() == (barSet ? m_verified : m_start.progress),
            "the bar does not stand at the pages verified");
  FuzzCheck(window.UpdateButtonEnabled() == !m_refused,
            "Update disabled other than after a refusal");
  FuzzCheck(!m_finalVersionRead ||
                window.FieldText(IDC_DEVICE_VERSION) ==
                    CUpdateFirmwareDlg::FormatVersionText(m_mVersion, m_start.sVersion),
            "the version text after programming");
}

}  // namespace torva::fuzz
