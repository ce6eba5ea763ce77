// Stage one: programs the application-mode image page by page over the stream exchange,
// verifies every page against the image's checksum table, then hands the device over to OTA
// mode.
#include <cstdio>
#include <string>

#include "device/Frames.h"
#include "device/Identify.h"
#include "face/MessageTexts.h"
#include "log/UpdateLog.h"
#include "update/ProgrammingLimits.h"
#include "update/RunPresenter.h"
#include "update/Stages.h"
#include "update/TimeBound.h"

namespace torva {
namespace {

using programming::kChunkPauseMs;
using programming::kChunkSize;
using programming::kChunksPerPage;
using programming::kMostQueuedAnswers;
using programming::kPageSize;
using programming::kQueuedAnswerWaitMs;

constexpr std::uint8_t kPageCount = 64;
// The configuration page is erased before every other page and written after all of them, so
// a run cut short leaves the device with its configuration erased rather than half-written.
constexpr std::uint8_t kConfigPage = 16;
constexpr std::uint8_t kFlashPageFlag = 1;
constexpr std::uint32_t kUnreadableVersion = 0xFFFF;

// How long to wait for the device's answer to a command frame. The slowest answer is the one
// to a page erase or flash, a few tens of milliseconds on the device's flash; two seconds is
// far above that even on a loaded USB host, yet a device that has stopped answering costs the
// user two seconds rather than a hung update. An answer that turns up after the wait has
// expired shifts every later answer by one; the next page checksum then fails to match, so a
// lost answer can never pass a page that was not verified.
constexpr std::uint32_t kAnswerTimeoutMs = 2000;

// What the time bound names in its cause.
constexpr char kImageWhat[] = "image";

constexpr char kVersionReadErrorText[] = "Device version Read Error!";
constexpr char kFirmwareVersionErrorText[] = "Firmware version error!";
constexpr char kEraseErrorText[] = "Device Rom Erase error!";
constexpr char kDataErrorText[] = "Device Rom Update error!";
constexpr char kWriteErrorText[] = "Device Rom Write error!";
constexpr char kChecksumReadErrorText[] = "Device Checksum Read error!";
constexpr char kChecksumErrorText[] = "Checksum error!";

constexpr char kStartRecord[] = "start update 123";
constexpr char kConfigErasedRecord[] = "erase config  page";
constexpr char kPageErasedRecord[] = "erase cmd, page:";
constexpr char kPageCommittedRecord[] = "write data cmd, page:";
constexpr char kPageFlashedRecord[] = "write falsh cmd, page:";
constexpr char kConfigCommittedRecord[] = "write config  page";

std::string Hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

std::string Hex16(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

constexpr char kVersionAfterCause[] = "after programming the device reports M version ";
constexpr char kImageVersionCause[] = ", the image's is ";

std::string VersionCause(std::uint32_t version, std::uint32_t imageVersion) {
  return kVersionAfterCause + Hex16(version) + kImageVersionCause + Hex16(imageVersion);
}

std::string ChecksumCause(const StageOneState& state) {
  return "page " + std::to_string(state.page) + ": the device answered checksum " +
         Hex32(state.deviceChecksum) + ", the image's is " + Hex32(state.expectedChecksum);
}

void Log(const std::string& record) {
  WriteLogLine(kUpdateLogName, record, 0);
}

void LogPage(const char* record, std::uint8_t page) {
  Log(record + std::to_string(page));
}

// One run of stage one. Every step that fails shows its message and returns false, which ends
// the run; the caller ends the wait cursor after that.
class StageOneRun {
 public:
  StageOneRun(const StageContext& context, const McuImage& image)
      : m_context(context),
        m_window(context.window),
        m_present(context.window, context.events),
        m_image(image),
        m_bound(context.link.clock, programming::LongestProgrammingMs(image.bytes.size()),
                kImageWhat) {}

  void Run() {
    m_context.stageOne = StageOneState{};
    Log(kStartRecord);
    m_window.BeginWaitCursor();
    Program();
    m_window.EndWaitCursor();
  }

 private:
  void Program() {
    if (m_context.run.Closing()) return;
    StreamDiscardQueued(m_context.link.hid, m_context.link.device.load(), kQueuedAnswerWaitMs,
                        kMostQueuedAnswers);
    if (!SendCommand(CMD_GET_INFO, kVersionReadErrorText)) return;
    ReadVersion(/*unreadableMeansZero=*/true);
    m_present.StageOneBegins();
    if (!ImageNeeded()) {
      HandOverWithoutImage();
      return;
    }
    if (!ProgramImage()) return;
    if (!SendCommand(CMD_GET_INFO, kFirmwareVersionErrorText)) return;
    const bool read = ReadVersion(/*unreadableMeansZero=*/false);
    m_present.ShowDeviceVersions(m_context.mVersion.load(), m_context.sVersion.load());
    if (!ImageVersionTaken(read)) return;
    HandOver(/*pendingEvenIfNotSent=*/false);
  }

  // Every page has checked out, but a microcontroller that reports another version than the
  // image's has not taken it (it may not have committed it): handed over, it would be served
  // its SoC package and the run would end "Update OK" with the old firmware in place. A read
  // that brought no answer tells nothing either way and hands over as it always has.
  bool ImageVersionTaken(bool read) {
    if (m_context.run.Closing()) return false;
    const std::uint32_t version = m_context.mVersion.load();
    if (!read || version == m_image.mVersion) return true;
    m_context.run.EndRun(RunOutcome::kFailed, kFirmwareVersionErrorText, kCaptionError, MB_OK,
                         VersionCause(version, m_image.mVersion));
    return false;
  }

  bool ImageNeeded() const {
    return m_context.mVersion.load() < m_image.mVersion || m_context.force.load() != 0;
  }

  void HandOverWithoutImage() {
    if (m_context.sVersion.load() >= m_context.packageVersion.load()) {
      m_context.run.EndRun(RunOutcome::kUpToDate, kUpToDateText, kCaptionError, MB_ICONERROR);
      m_window.EnableUpdateButton(false);
      return;
    }
    // Only the SoC is behind. Stage two stays pending even when the send failed: the user is
    // told, and a device that re-attaches in OTA mode all the same is still served.
    HandOver(/*pendingEvenIfNotSent=*/true);
  }

  // The device leaves the bus as soon as it takes the hand-over, and the removal handler may
  // run before the send has even returned. Stage two is therefore marked pending before the
  // frame goes out, so that the handler sees a hand-over and keeps waiting for the device
  // instead of resetting the dialog in the middle of the update.
  void HandOver(bool pendingEvenIfNotSent) {
    if (m_context.run.Closing()) return;
    m_context.stageTwoPending.store(1);
    PutCommandWord(m_context.link.out, CMD_ENTER_OTA);
    std::string cause;
    if (Transmit(cause)) return;
    if (!pendingEvenIfNotSent) m_context.stageTwoPending.store(0);
    m_context.run.EndRun(RunOutcome::kFailed, kFirmwareVersionErrorText, kCaptionError, MB_OK,
                         cause);
  }

  bool ProgramImage() {
    if (!VisitConfigPageFirst()) return false;
    for (std::uint8_t page = 0; page < kPageCount; ++page) {
      if (page != kConfigPage && !ProgramPage(page)) return false;
    }
    return VisitConfigPageLast();
  }

  bool VisitConfigPageFirst() {
    if (!ErasePage(kConfigPage) || !SendChunks(/*pause=*/false)) return false;
    Log(kConfigErasedRecord);
    return true;
  }

  bool ProgramPage(std::uint8_t page) {
    if (!ErasePage(page)) return false;
    LogPage(kPageErasedRecord, page);
    if (!SendChunks(/*pause=*/true) || !CommitPage()) return false;
    LogPage(kPageCommittedRecord, page);
    if (!FlashAndVerify()) return false;
    LogPage(kPageFlashedRecord, page);
    StepPage();
    return true;
  }

  bool VisitConfigPageLast() {
    if (!ErasePage(kConfigPage) || !SendChunks(/*pause=*/false) || !CommitPage()) return false;
    Log(kConfigCommittedRecord);
    if (!FlashAndVerify()) return false;
    StepPage();
    return true;
  }

  // Tells the bytes programmed and verified so far, then moves the bar one page on.
  void StepPage() {
    ++m_pagesDone;
    m_present.PageDone(std::uint64_t{m_pagesDone} * kPageSize, m_image.bytes.size());
  }

  bool ErasePage(std::uint8_t page) {
    StageOneState& state = m_context.stageOne;
    state.page = page;
    state.pageAddress = std::uint32_t{page} * kPageSize;
    // The erase names its page twice: by address and by number. Bytes 10.. keep what the
    // previous frame left there, as the device has always received them.
    PutPageCommand(m_context.link.out, CMD_ERASE, state.pageAddress, page);
    if (!Send(kEraseErrorText)) return false;
    Read();
    return true;
  }

  bool SendChunks(bool pause) {
    StageOneState& state = m_context.stageOne;
    for (state.chunk = 0; state.chunk < kChunksPerPage; ++state.chunk) {
      PutDataFrame(m_context.link.out,
                   m_image.bytes.subspan(state.pageAddress + state.chunk * kChunkSize)
                       .first<kDataFrameSize>());
      if (!Send(kDataErrorText)) return false;
      if (pause) m_context.link.clock.Sleep(kChunkPauseMs);
    }
    return true;
  }

  bool CommitPage() {
    if (!SendCommand(CMD_WRITE_DATA, kWriteErrorText)) return false;
    Read();
    return true;
  }

  bool FlashAndVerify() {
    StageOneState& state = m_context.stageOne;
    PutPageCommand(m_context.link.out, CMD_WRITE_FLASH, state.pageAddress, kFlashPageFlag);
    if (!Send(kChecksumReadErrorText)) return false;
    state.expectedChecksum = m_image.PageChecksum(state.page);
    // Without a fresh answer the input report still holds an earlier page's answer, and blank
    // pages share a checksum: only a checksum read now may pass the page.
    const bool answered = Read();
    if (answered) state.deviceChecksum = PageChecksumOf(m_context.link.in);
    if (!answered || state.deviceChecksum != state.expectedChecksum) {
      m_context.run.EndRun(RunOutcome::kFailed, kChecksumErrorText, kCaptionError, MB_OK,
                           answered ? ChecksumCause(state) : std::string());
      return false;
    }
    return true;
  }

  // False when the read failed.
  bool ReadVersion(bool unreadableMeansZero) {
    if (!ReadVersionAnswer()) return false;  // keep the version identification gave
    std::uint32_t version = MVersionOf(m_context.link.in);
    if (unreadableMeansZero && version == kUnreadableVersion) version = 0;
    m_context.mVersion.store(version);
    return true;
  }

  // The answer to CMD_GET_INFO carries the flash id that identification has just read from
  // this device. One without it answers an earlier command: one that a cut run left and that
  // came too late to be thrown away before this run began, as from a device still busy with
  // a flash erase. It is passed over, and the read waits on for the version.
  bool ReadVersionAnswer() {
    for (std::size_t passedOver = 0; passedOver <= kMostQueuedAnswers; ++passedOver) {
      if (passedOver > 0 && m_context.run.Closing()) return false;
      if (!Read()) return false;
      if (IsExpectedFlashId(FlashIdOf(m_context.link.in))) return true;
    }
    return false;
  }

  bool SendCommand(std::uint8_t opcode, const char* failureText) {
    PutCommandWord(m_context.link.out, opcode);
    return Send(failureText);
  }

  // The device handle is read afresh for every call: the removal handler may have closed it.
  // Once the dialog is closing, the run ends quietly before its next frame (HandOver asks the
  // same): the device is left between two exchanges, and nobody is left to read a message.
  bool Send(const char* failureText) {
    if (m_context.run.Closing()) return false;
    std::string cause;
    if (Transmit(cause)) return true;
    m_context.run.EndRun(RunOutcome::kFailed, failureText, kCaptionError, MB_OK, cause);
    return false;
  }

  // Sends the output report unless the run has outlasted any device that answers
  // (ProgrammingLimits.h): a send not made then fails as one the device did not take, with
  // the bound's `cause`; a send that failed leaves `cause` empty for the backend's own.
  // Looked at before every send, so no answer is left unread.
  bool Transmit(std::string& cause) {
    if (m_bound.Passed()) {
      cause = m_bound.Cause();
      return false;
    }
    return StreamSend(m_context.link.hid, m_context.link.device.load(), m_context.link.out);
  }

  bool Read() {
    return StreamReceive(m_context.link.hid, m_context.link.device.load(), m_context.link.in,
                         kAnswerTimeoutMs);
  }

  const StageContext& m_context;
  WindowOps& m_window;
  RunPresenter m_present;
  const McuImage& m_image;
  // Counts from the start of the run.
  const TimeBound m_bound;
  std::uint32_t m_pagesDone = 0;
};

}  // namespace

void ProgramMicrocontroller(const StageContext& context, const McuImage& image) {
  StageOneRun(context, image).Run();
}

}  // namespace torva
