// Stage two: serves the OTA package to the device in OTA mode, which pulls it piece by piece
// over the control exchange, each piece with its CRC-32.
#include <charconv>
#include <optional>
#include <span>
#include <string>

#include "base/Crc32.h"
#include "device/Frames.h"
#include "face/MessageTexts.h"
#include "log/UpdateLog.h"
#include "update/OtaRequest.h"
#include "update/RunPresenter.h"
#include "update/ServingLimits.h"
#include "update/Stages.h"
#include "update/TimeBound.h"
#include "update/WaitMilliseconds.h"

namespace torva {
namespace {

// Failure codes of a run, as the log reports them.
constexpr std::int32_t kFailAnswer = -1;  // answer not sent, request withdrawn, request limit
constexpr std::int32_t kFailNoAnswer = -2;
constexpr std::int32_t kFailIdle = -3;
constexpr std::int32_t kFailDeviceVerdict = -4;
constexpr std::int32_t kFailPoll = -5;
constexpr std::int32_t kServed = 0;

// The device reports completion under the opcode that sent it into OTA mode.
constexpr std::uint8_t kCompletionOpcode = CMD_ENTER_OTA;

using serving::kIdleBudget;
using serving::kIdleBudgetFloor;
using serving::kIdleWaitMs;

// A refused request gives the idle budget back without moving the transfer on, so a device
// that keeps asking for what the package does not hold would be polled for ever. It is given
// up at its 996th refused request since the last piece served (or since the start), as many
// as a silent device gets idle answers; a device that asks for a bad piece now and then,
// between pieces served, is served as before.
constexpr std::int32_t kMostRefusedRequests = kIdleBudget - kIdleBudgetFloor + 1;
// A device that never reports completion is given up after this many served pieces, more
// than twice the some 1,210 pieces of 1,536 bytes that the carried package takes.
constexpr std::int32_t kMaxServedRequests = 3000;

constexpr char kIdleCause[] = "the device asked for no piece the package holds, ";
constexpr char kIdleCauseEnd[] = " answers in a row";
constexpr char kRefusedCause[] = "the device asked ";
constexpr char kRefusedCauseEnd[] =
    " times for pieces the package does not hold and for none it does";
// What the time bound names in its cause.
constexpr char kPackageWhat[] = "package";

constexpr char kStartRecord[] = "start update 2831";
constexpr char kPollSentRecord[] = " send: ========e2========\n";
constexpr char kNoAnswerRecord[] = "no rsp: ========e2========\n";
constexpr char kLengthErrorRecord[] = "length error\n";
constexpr char kSequenceRecord[] = "seq: ";
constexpr char kOffsetRecord[] = "offset: ";
constexpr char kCrcRecord[] = "crc: ";
constexpr char kLengthRecord[] = "len: ";
constexpr char kDeviceFailedRecord[] = "fail!\n";
constexpr char kDeviceOkRecord[] = "ok!\n";
constexpr char kFailStampRecord[] = ":\n";
constexpr char kFailCodeRecord[] = "fail: ";

std::string Hex(std::uint32_t value) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  return std::string(digits, result.ptr);
}

// One run of stage two.
class StageTwoRun {
 public:
  StageTwoRun(const StageContext& context, std::span<const std::uint8_t> package)
      : m_context(context),
        m_window(context.window),
        m_present(context.window, context.events),
        m_package(package) {}

  void Run() {
    OpenLog();
    if (ServingNeeded()) {
      WriteLogLine(kUpdateLogName, kStartRecord, 0);
      const std::int32_t result = Serve();
      if (result == kServed) {
        EndServed();
      } else {
        EndFailed(result);
      }
    } else {
      EndWithoutServing();
    }
    g_logStream.Close();
    m_window.EnableUpdateButton(false);
  }

 private:
  bool ServingNeeded() const {
    return m_context.sVersion.load() < m_context.packageVersion.load() ||
           m_context.force.load() != 0;
  }

  void EndWithoutServing() {
    // A bar that has moved means stage one has just programmed the microcontroller: the
    // update is complete although the SoC needed nothing.
    if (m_present.BarMoved()) {
      m_present.BarFull();
      m_context.run.EndRun(RunOutcome::kUpdated, kUpdateOkText, kCaptionUpdate, MB_ICONINFORMATION);
    } else {
      m_context.run.EndRun(RunOutcome::kUpToDate, kUpToDateText, kCaptionError, MB_ICONERROR);
    }
  }

  std::int32_t Serve() {
    std::int32_t idleBudget = kIdleBudget;
    std::int32_t servedRequests = 0;
    std::int32_t refusedSinceServed = 0;
    const TimeBound bound(m_context.link.clock, serving::LongestServingMs(PackageLength()),
                          kPackageWhat);
    for (;;) {
      if (Withdrawn()) return kFailAnswer;
      if (OutOfTime(bound)) return kFailIdle;
      if (!Poll()) return kFailPoll;
      LogStamped(kPollSentRecord);
      if (!ReadAnswer()) {
        Log(kNoAnswerRecord);
        return kFailNoAnswer;
      }
      const Report& answer = m_context.link.in;
      if (HasResponseHeader(answer, kCompletionOpcode)) {
        if (IsCompletionAccepted(answer)) return kServed;
        Log(kDeviceFailedRecord);
        m_cause = "the device reported that the package failed";
        return kFailDeviceVerdict;
      }
      if (HasResponseHeader(answer, CMD_OTA_POLL)) {
        idleBudget = kIdleBudget;
        if (const auto request = ServableRequest(answer)) {
          refusedSinceServed = 0;
          if (!ServeRequest(*request, servedRequests)) return kFailAnswer;
        } else if (!RefuseRequest(refusedSinceServed)) {
          m_cause = kRefusedCause + std::to_string(kMostRefusedRequests) + kRefusedCauseEnd;
          return kFailIdle;
        }
      } else if (!BearIdleAnswer(idleBudget)) {
        m_cause = kIdleCause + std::to_string(kIdleBudget - kIdleBudgetFloor + 1) + kIdleCauseEnd;
        return kFailIdle;
      }
      if (servedRequests >= kMaxServedRequests) {
        m_cause =
            std::to_string(kMaxServedRequests) + " pieces served and no verdict from the device";
        return kFailAnswer;
      }
    }
  }

  std::uint32_t PackageLength() const { return static_cast<std::uint32_t>(m_package.size()); }

  // The data request an answer to the poll carries, when the package holds the piece it asks for.
  std::optional<DataRequest> ServableRequest(const Report& answer) const {
    const DataRequest request = ParseDataRequest(answer);
    if (!IsServableRequest(request, PackageLength())) return std::nullopt;
    return request;
  }

  // Serving that has gone on longer than a device that answers takes over this package ends as
  // an idle device's does (ServingLimits.h); checked before each poll, so a poll is never left
  // unread.
  bool OutOfTime(const TimeBound& bound) {
    if (!bound.Passed()) return false;
    m_cause = bound.Cause();
    return true;
  }

  // An idle answer spends the idle budget and waits. False when the budget has run out.
  bool BearIdleAnswer(std::int32_t& idleBudget) {
    --idleBudget;
    WaitMilliseconds(m_context.link.clock, kIdleWaitMs);
    return idleBudget >= kIdleBudgetFloor;
  }

  // A request for a piece the package cannot give is logged, neither answered nor counted, and
  // left for the device to ask again at once. False at the last refusal it is allowed.
  bool RefuseRequest(std::int32_t& refusedSinceServed) {
    Log(kLengthErrorRecord);
    return ++refusedSinceServed < kMostRefusedRequests;
  }

  // Serves one servable data request; false when an answer frame could not be sent.
  bool ServeRequest(const DataRequest& request, std::int32_t& servedRequests) {
    const std::uint32_t crc = Crc32(m_package.subspan(request.offset, request.length));
    LogRequest(request, crc);
    if (!SendAnswer(request, crc)) return false;
    ++servedRequests;
    m_present.PieceServed(request.offset, request.length, PackageLength());
    return true;
  }

  // The removal reset and the shutdown withdraw the start request. The shutdown is also
  // asked about itself: the monitor loop may raise a request again after it has begun.
  bool Withdrawn() const { return m_context.startRequest.load() == 0 || m_context.run.Closing(); }

  // Frames go out back to back. A withdrawn start request stops them; the request still
  // counts, and the next poll cycle ends the run.
  bool SendAnswer(const DataRequest& request, std::uint32_t crc) {
    const std::uint32_t frames = AnswerFrameCount(request.length);
    for (std::uint32_t index = 0; index < frames; ++index) {
      if (Withdrawn()) return true;
      BuildAnswerFrame(m_context.link.out, m_package, request, crc, index);
      if (!ControlSend(m_context.link.hid, m_context.link.device.load(), m_context.link.out)) {
        return false;
      }
    }
    return true;
  }

  // The device handle is read afresh for every call: the removal handler may have closed it.
  bool Poll() {
    Report& out = m_context.link.out;
    out.fill(0);
    PutCommandWord(out, CMD_OTA_POLL);
    return ControlSend(m_context.link.hid, m_context.link.device.load(), out);
  }

  bool ReadAnswer() {
    Report& in = m_context.link.in;
    in.fill(0);
    return ControlReceive(m_context.link.hid, m_context.link.device.load(), in);
  }

  void EndServed() {
    m_present.BarFull();
    Log(kDeviceOkRecord);
    m_present.ShowDeviceVersions(m_context.mVersion.load(), m_context.packageVersion.load());
    m_context.run.EndRun(RunOutcome::kUpdated, kUpdateOkText, kCaptionUpdate, MB_ICONINFORMATION);
  }

  void EndFailed(std::int32_t code) {
    LogStamped(kFailStampRecord);
    LogFailureCode(code);
    m_context.run.EndRun(RunOutcome::kFailed, kUpdateFailedText, kCaptionUpdate, MB_ICONERROR,
                         m_cause);
  }

  // The stream stays closed (and its records are dropped) while logging is off or when the
  // file cannot be opened.
  static void OpenLog() {
    if (g_bLogEnabled.load() != 0) g_logStream.Open(LogPath(kUpdateLogName));
  }

  // Each record is made whole before it goes to the stream, so that a program leaving in the
  // middle of a stage finds only whole lines to put into the file.
  static void Log(const std::string& record) {
    if (g_bLogEnabled.load() != 0) g_logStream.Write(record);
  }

  void LogStamped(const char* record) {
    if (g_bLogEnabled.load() != 0) Log(FormatTimeStamp(m_context.link.clock.Now()) + record);
  }

  static void LogRequest(const DataRequest& request, std::uint32_t crc) {
    if (g_bLogEnabled.load() == 0) return;
    Log(kSequenceRecord + Hex(request.sequence) + '\n' + kOffsetRecord + Hex(request.offset) +
        '\n' + kCrcRecord + Hex(crc) + '\n' + kLengthRecord + Hex(request.length) + '\n');
  }

  static void LogFailureCode(std::int32_t code) {
    Log(kFailCodeRecord + std::to_string(code) + '\n');
  }

  const StageContext& m_context;
  WindowOps& m_window;
  RunPresenter m_present;
  std::span<const std::uint8_t> m_package;
  // Why the run failed when the engine found it, not a HID call ("" otherwise).
  std::string m_cause;
};

}  // namespace

void ServeOtaPackage(const StageContext& context, std::span<const std::uint8_t> package) {
  StageTwoRun(context, package).Run();
}

}  // namespace torva
