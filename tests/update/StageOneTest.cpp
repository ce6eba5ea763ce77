// Stage one against a scripted application-mode device: frame bytes and order, pauses,
// progress, log records, the decision table and every failure row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/Frames.h"
#include "fakes/RecordingEvents.h"
#include "fakes/RecordingWindow.h"
#include "log/UpdateLog.h"
#include "stages/StageFixtures.h"
#include "stages/StagePort.h"

namespace torva::testing {
namespace {

using Kind = PortEvent::Kind;
using Op = WindowCall::Op;

constexpr char kUpToDate[] =
    "Device version is equal or higher than File version\nCan't be Updated!";

// One output report of a run as the device must receive it, with what follows it.
struct ExpectedFrame {
  bool data = false;
  std::uint8_t opcode = 0;
  std::uint32_t page = 0;
  std::uint32_t chunk = 0;
  bool read = false;   // one read follows the frame
  bool pause = false;  // one 1 ms pause follows the frame
};

ExpectedFrame Command(std::uint8_t opcode, std::uint32_t page = 0) {
  return {.opcode = opcode, .page = page, .read = opcode != CMD_ENTER_OTA};
}

void AddVisit(std::vector<ExpectedFrame>& frames, std::uint32_t page, bool ordinary, bool commit) {
  frames.push_back(Command(CMD_ERASE, page));
  for (std::uint32_t chunk = 0; chunk < 8; ++chunk) {
    frames.push_back({.data = true, .page = page, .chunk = chunk, .pause = ordinary});
  }
  if (commit) {
    frames.push_back(Command(CMD_WRITE_DATA, page));
    frames.push_back(Command(CMD_WRITE_FLASH, page));
  }
}

// The whole programming run: page 16 erased and sent first, every other page in order, page
// 16 committed and flashed last.
std::vector<ExpectedFrame> FullRunFrames() {
  std::vector<ExpectedFrame> frames{Command(CMD_GET_INFO)};
  AddVisit(frames, 16, false, false);
  for (std::uint32_t page = 0; page < 64; ++page) {
    if (page != 16) AddVisit(frames, page, true, true);
  }
  AddVisit(frames, 16, false, true);
  frames.push_back(Command(CMD_GET_INFO));
  frames.push_back(Command(CMD_ENTER_OTA));
  return frames;
}

// Index in FullRunFrames of the `occurrence`-th frame that matches.
std::size_t IndexOf(std::uint8_t opcode, std::uint32_t page, int occurrence = 1, bool data = false,
                    std::uint32_t chunk = 0) {
  const auto frames = FullRunFrames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ExpectedFrame& f = frames[i];
    const bool match = data ? f.data && f.page == page && f.chunk == chunk
                            : !f.data && f.opcode == opcode && f.page == page;
    if (match && --occurrence == 0) return i;
  }
  ADD_FAILURE() << "no such frame";
  return 0;
}

std::size_t DataIndex(std::uint32_t page, std::uint32_t chunk, int occurrence = 1) {
  return IndexOf(0, page, occurrence, true, chunk);
}

// The bytes the frame must write itself; the others carry what the previous frame left.
void ExpectWrittenBytes(const Report& sent, const ExpectedFrame& want, const McuImage& image,
                        std::size_t index) {
  SCOPED_TRACE("frame " + std::to_string(index));
  EXPECT_EQ(sent[0], 0);
  if (want.data) {
    const auto chunk = image.bytes.subspan(want.page * 512 + want.chunk * 64, 64);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), sent.begin() + 1));
    return;
  }
  const std::uint8_t word[] = {0xA5, want.opcode, 0x5A, static_cast<std::uint8_t>(~want.opcode)};
  EXPECT_TRUE(std::equal(std::begin(word), std::end(word), sent.begin() + 1));
  if (want.opcode == CMD_ERASE || want.opcode == CMD_WRITE_FLASH) {
    EXPECT_EQ(GetLe32(sent, 5), want.page * 512);
    EXPECT_EQ(sent[9], want.opcode == CMD_ERASE ? want.page : 1u);
  }
}

std::size_t LastWrittenByte(const ExpectedFrame& want) {
  if (want.data) return 64;
  return want.opcode == CMD_ERASE || want.opcode == CMD_WRITE_FLASH ? 9 : 4;
}

// A device model and a dialog wired to it, in the state identification leaves behind: an
// application-mode device at M 0x0114 and S 0x12200, the package at 0x12300, no Shift.
// Table tests take a fresh one for each case.
struct StageOneRig {
  StageOneRig() {
    port.SetStreamDevice([this](const Report& written) { return device.Answer(written); });
    dialog.m_hDevice.store(StagePort::kHandle);
    dialog.m_hAppDevice.store(StagePort::kHandle);
    dialog.m_packageVersion.store(0x12300);
    dialog.m_bForce.store(0);
    g_mVersion.store(0x0114);
    g_sVersion.store(0x12200);
    dialog.SetEvents(engineEvents);
  }
  ~StageOneRig() { ExpectEachBoxToldItsOutcome(engineEvents, window); }

  void RunStage() { dialog.RunStageOne(TestMcuImage()); }

  AppDeviceModel device;
  StagePort port;
  StageClock clock{port};
  RecordingWindow window;
  RecordingEvents engineEvents;
  CUpdateFirmwareDlg dialog{window, port, clock};
};

class StageOneTest : public ::testing::Test, protected StageOneRig {
 protected:
  std::vector<Report> Sent() const {
    std::vector<Report> sent;
    for (const PortEvent& e : port.Events(Kind::Write)) sent.push_back(e.bytes);
    return sent;
  }

  long Count(Op op) const {
    const auto ops = window.Ops();
    return std::count(ops.begin(), ops.end(), op);
  }

  // The wait cursor is shown first and ended last, after any message box.
  void ExpectCursorAroundRun() const {
    const auto ops = window.Ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), Op::BeginWaitCursor);
    EXPECT_EQ(ops.back(), Op::EndWaitCursor);
    EXPECT_EQ(Count(Op::BeginWaitCursor), 1);
    EXPECT_EQ(Count(Op::EndWaitCursor), 1);
  }
};

TEST_F(StageOneTest, FullRunSendsEveryFrameInOrderAndHandsOver) {
  // Bytes the run never writes must go out as the buffer held them: stage one clears nothing.
  dialog.m_outReport.fill(0x77);
  RunStage();

  const auto expected = FullRunFrames();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 716u);
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& f) { return f.data; }), 520);
  // One read finds nothing queued before the run, then one follows each answered command.
  EXPECT_EQ(port.Events(Kind::Read).size(), 1u + 195u);
  Report previous;
  previous.fill(0x77);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ExpectWrittenBytes(sent[i], expected[i], TestMcuImage(), i);
    const std::size_t from = LastWrittenByte(expected[i]) + 1;
    EXPECT_TRUE(std::equal(sent[i].begin() + from, sent[i].end(), previous.begin() + from))
        << "frame " << i << " must keep the previous frame's bytes " << from << "..64";
    previous = sent[i];
  }

  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
  EXPECT_EQ(g_mVersion.load(), 0x0115u);
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.15  S:V1.22");
  EXPECT_TRUE(window.MessageBoxes().empty());
}

TEST_F(StageOneTest, ReadsFollowCommandsAndPausesFollowOrdinaryDataFrames) {
  RunStage();

  // First the read that finds no answer left queued before the run.
  std::vector<Kind> expectedKinds{Kind::Read};
  for (const ExpectedFrame& f : FullRunFrames()) {
    expectedKinds.push_back(Kind::Write);
    if (f.read) expectedKinds.push_back(Kind::Read);
    if (f.pause) expectedKinds.push_back(Kind::Sleep);
  }
  std::vector<Kind> kinds;
  for (const PortEvent& e : port.Events()) {
    kinds.push_back(e.kind);
    if (e.kind == Kind::Sleep) {
      EXPECT_EQ(e.value, 1u);
    }
    // Every read is bounded, so a device that stops answering cannot hang the worker.
    if (e.kind == Kind::Read) {
      EXPECT_THAT(e.value, ::testing::AllOf(::testing::Gt(0u), ::testing::Le(5000u)));
    }
  }
  EXPECT_EQ(kinds, expectedKinds);
  EXPECT_EQ(port.Events(Kind::Read).front().value, 10u);
  EXPECT_EQ(clock.SleepCount(1), 504u);
}

TEST_F(StageOneTest, ProgressRunsFromZeroToSixtyFourOneStepPerVerifiedPage) {
  RunStage();

  EXPECT_EQ(window.ProgressLow(), 0);
  EXPECT_EQ(window.ProgressHigh(), 164);
  EXPECT_EQ(window.ProgressStep(), 1);
  EXPECT_EQ(Count(Op::StepProgress), 64);
  EXPECT_EQ(window.ProgressPos(), 64);
  // Each step is told in bytes programmed and verified, 512 a page, before the bar moves.
  const auto progress = engineEvents.ProgressCalls();
  ASSERT_EQ(progress.size(), 64u);
  for (std::uint64_t page = 1; page <= 64; ++page) {
    EXPECT_EQ(progress[page - 1],
              (RecordingEvents::ProgressCall{UpdateStage::kMicrocontroller, page * 512, 32768}));
  }
  ExpectCursorAroundRun();
  EXPECT_FALSE(window.UpdateButtonEnabled());
  EXPECT_EQ(Count(Op::EnableUpdateButton), 0);
}

TEST_F(StageOneTest, LogHoldsThePageRecordsInOrder) {
  LogDirectory log;
  RunStage();

  std::vector<std::string> expected{"start update 123", "erase config  page"};
  for (int page = 0; page < 64; ++page) {
    if (page == 16) continue;
    expected.push_back("erase cmd, page:" + std::to_string(page));
    expected.push_back("write data cmd, page:" + std::to_string(page));
    expected.push_back("write falsh cmd, page:" + std::to_string(page));
  }
  expected.push_back("write config  page");
  EXPECT_EQ(log.Lines(), expected);
}

TEST_F(StageOneTest, NothingIsLoggedWhileLoggingIsOff) {
  LogDirectory log;
  g_bLogEnabled.store(0);
  RunStage();
  EXPECT_FALSE(log.LogExists());
}

TEST_F(StageOneTest, AnswersToEraseAndCommitAreNotNeeded) {
  device.unanswered = {CMD_ERASE, CMD_WRITE_DATA};
  RunStage();
  EXPECT_EQ(Sent().size(), 716u);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
  EXPECT_TRUE(window.MessageBoxes().empty());
}

struct FinalReadCase {
  const char* name;
  bool answered;
  std::uint16_t laterVersion;
  const char* text;
  const char* cause;  // nullptr: handed over
};

// The version read after programming is shown, and only the image's version gets the
// hand-over: a microcontroller that reports another has not taken the image.
TEST_F(StageOneTest, FinalVersionReadSetsTheDeviceVersionTextAndDecidesTheHandOver) {
  const FinalReadCase cases[] = {
      {"new version", true, 0x0115, "M:V1.15  S:V1.22", nullptr},
      {"old version", true, 0x0114, "M:V1.14  S:V1.22",
       "after programming the device reports M version 0x0114, the image's is 0x0115"},
      {"unreadable stays FFFF", true, 0xFFFF, "M:VFF.FF  S:V1.22",
       "after programming the device reports M version 0xffff, the image's is 0x0115"},
      {"no answer keeps the first read", false, 0, "M:V1.14  S:V1.22", nullptr},
  };
  for (const FinalReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    r.device.laterVersion = c.laterVersion;
    const std::size_t finalInfo = FullRunFrames().size() - 2;
    // Without an answer, the read after the last GET_INFO expires (the first read of all
    // finds nothing left queued before the run).
    r.port.SetRule([&](const PortEvent& e) {
      return c.answered || !(e.kind == Kind::Read && e.number == 1 + 195);
    });
    g_mVersion.store(0x0100);
    r.RunStage();
    const bool handedOver = c.cause == nullptr;
    EXPECT_EQ(r.port.Events(Kind::Write).size(), finalInfo + (handedOver ? 2 : 1));
    EXPECT_EQ(r.window.FieldText(IDC_DEVICE_VERSION), c.text);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), handedOver ? 1 : 0);
    if (handedOver) {
      EXPECT_TRUE(r.window.MessageBoxes().empty());
      continue;
    }
    EXPECT_THAT(r.window.MessageBoxes(), ::testing::ElementsAre(MessageBoxRecord{
                                             "Firmware version error!", "Error", MB_OK}));
    ASSERT_EQ(r.engineEvents.Endings().size(), 1u);
    EXPECT_EQ(r.engineEvents.Endings()[0].cause, c.cause);
    EXPECT_EQ(r.window.ProgressPos(), 64);
  }
}

// ---- Answers of another run ---------------------------------------------------------------

Report StaleAnswer(std::uint8_t opcode, std::uint32_t field = 0) {
  Report answer{};
  PutCommandWord(answer, opcode);
  PutLe32(answer, 5, field);
  return answer;
}

// A blank page's checksum answer, which a cut run may leave unread: read as the M version
// (bytes 7..8, high byte first) it is 0x7BBD, above the image's, so taken for the version it
// would skip the programming of a unit that still needs it.
Report StaleChecksumAnswer() {
  return StaleAnswer(CMD_WRITE_FLASH, TestMcuImage().PageChecksum(0));
}

struct LeftAnswersCase {
  const char* name;
  std::vector<Report> left;  // queued before the run, oldest first
  std::size_t discardReads;  // reads before the first command
  std::size_t versionReads;  // reads after the first GET_INFO
};

// Answers a cut run left queued are read and thrown away before the first command, however
// many there are, so that the run reads its own answers: it programs the unit (M 0x0114 as
// identified) and hands it over. Beyond what any queue holds the version read passes over
// the rest, which carry no flash id.
TEST_F(StageOneTest, AnswersLeftQueuedByACutRunAreThrownAwayBeforeTheFirstCommand) {
  const std::vector<Report> seventy(70, StaleAnswer(CMD_ERASE));
  const LeftAnswersCase cases[] = {
      {"a checksum that reads as a newer version", {StaleChecksumAnswer()}, 2, 1},
      {"a version answer", {StaleAnswer(CMD_GET_INFO, 0x15011F01)}, 2, 1},
      {"an erase, a commit and a checksum",
       {StaleAnswer(CMD_ERASE), StaleAnswer(CMD_WRITE_DATA), StaleChecksumAnswer()},
       4,
       1},
      {"more than a queue holds", seventy, 65, 6},
  };
  for (const LeftAnswersCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    for (const Report& answer : c.left) r.port.QueueAnswer(answer);

    r.RunStage();

    const auto events = r.port.Events();
    const auto firstWrite = std::find_if(events.begin(), events.end(),
                                         [](const PortEvent& e) { return e.kind == Kind::Write; });
    ASSERT_EQ(static_cast<std::size_t>(firstWrite - events.begin()), c.discardReads);
    for (auto e = events.begin(); e != firstWrite; ++e) {
      EXPECT_EQ(e->kind, Kind::Read);
      EXPECT_EQ(e->value, 10u);
    }
    const auto reads = r.port.Events(Kind::Read);
    EXPECT_EQ(reads.size(), c.discardReads + c.versionReads + 194);
    EXPECT_EQ(MVersionOf(reads[c.discardReads + c.versionReads - 1].bytes), 0x0114);
    EXPECT_EQ(r.port.Events(Kind::Write).size(), 716u) << "programmed";
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 1);
    EXPECT_EQ(g_mVersion.load(), 0x0115u);
    EXPECT_TRUE(r.window.MessageBoxes().empty());
  }
}

struct LateAnswerCase {
  const char* name;
  int getInfo;           // the GET_INFO frame (1 or 2) before whose answer one comes late
  bool versionAnswered;  // the device answers that GET_INFO itself
};

// An answer of an earlier command that comes only after the run began (a device still busy
// with the cut run's flash erase) lies before the version answer. It carries no flash id, so
// the version read passes over it; when no version answer follows, the read fails, and the
// run goes on as after any failed version read. Taken for the version, it would read as
// 0x7BBD: the first read would refuse a unit that needs programming, the final one would
// fail a unit that took it.
TEST_F(StageOneTest, AVersionReadPassesOverAnAnswerWithoutTheFlashId) {
  const LateAnswerCase cases[] = {
      {"first read, answered", 1, true},
      {"first read, unanswered: identification's version decides", 1, false},
      {"final read, answered", 2, true},
  };
  for (const LateAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    g_sVersion.store(0x12300);
    r.device.sVersion = 0x12300;
    if (!c.versionAnswered) r.device.unanswered = {CMD_GET_INFO};
    r.port.SetRule([&r, &c, seen = 0](const PortEvent& e) mutable {
      const bool getInfo =
          e.kind == Kind::Write && IsCommandFrame(e.bytes) && e.bytes[2] == CMD_GET_INFO;
      if (getInfo && ++seen == c.getInfo) r.port.QueueAnswer(StaleChecksumAnswer());
      return true;
    });

    r.RunStage();

    EXPECT_EQ(r.port.Events(Kind::Write).size(), 716u) << "programmed and handed over";
    EXPECT_EQ(g_mVersion.load(), c.versionAnswered || c.getInfo == 2 ? 0x0115u : 0x0114u);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 1);
    EXPECT_TRUE(r.window.MessageBoxes().empty());
  }
}

// ---- Decision ----------------------------------------------------------------------------

struct DecisionCase {
  const char* name;
  std::optional<std::uint16_t> answeredVersion;  // nullopt: the version read fails
  std::uint32_t identifiedVersion;
  std::uint32_t sVersion;
  bool force;
  bool programs;
  std::vector<std::uint8_t> commands;  // when not programming
  bool refused;
  bool pending;
};

TEST_F(StageOneTest, DecisionTable) {
  const DecisionCase cases[] = {
      {"M behind", 0x0114, 0, 0x12300, false, true, {}, false, true},
      {"FFFF reads as 0", 0xFFFF, 0, 0x12300, false, true, {}, false, true},
      {"up to date", 0x0115, 0, 0x12300, false, false, {CMD_GET_INFO}, true, false},
      {"SoC ahead", 0x0200, 0, 0x12400, false, false, {CMD_GET_INFO}, true, false},
      {"only SoC behind",
       0x0115,
       0,
       0x12200,
       false,
       false,
       {CMD_GET_INFO, CMD_ENTER_OTA},
       false,
       true},
      {"forced", 0x0115, 0, 0x12300, true, true, {}, false, true},
      {"forced and ahead", 0x0300, 0, 0x12400, true, true, {}, false, true},
      {"read fails, identified behind",
       std::nullopt,
       0x0114,
       0x12300,
       false,
       true,
       {},
       false,
       true},
      {"read fails, identified current",
       std::nullopt,
       0x0115,
       0x12300,
       false,
       false,
       {CMD_GET_INFO},
       true,
       false},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    if (c.answeredVersion) r.device.version = *c.answeredVersion;
    if (!c.answeredVersion) r.device.unanswered = {CMD_GET_INFO};
    r.device.sVersion = c.sVersion;
    r.dialog.m_bForce.store(c.force ? 1 : 0);
    g_mVersion.store(c.identifiedVersion);
    g_sVersion.store(c.sVersion);
    r.window.EnableUpdateButton(true);

    r.RunStage();

    const auto writes = r.port.Events(Kind::Write);
    if (c.programs) {
      EXPECT_EQ(writes.size(), 716u);
      EXPECT_EQ(r.window.ProgressPos(), 64);
    } else {
      std::vector<std::uint8_t> opcodes;
      for (const PortEvent& e : writes) opcodes.push_back(e.bytes[2]);
      EXPECT_EQ(opcodes, c.commands);
      EXPECT_EQ(r.window.ProgressPos(), 0);
      EXPECT_EQ(r.window.ProgressHigh(), 164);
    }
    if (c.refused) {
      EXPECT_THAT(r.window.MessageBoxes(),
                  ::testing::ElementsAre(MessageBoxRecord{kUpToDate, "Error", MB_ICONERROR}));
      EXPECT_FALSE(r.window.UpdateButtonEnabled());
    } else {
      EXPECT_TRUE(r.window.MessageBoxes().empty());
      EXPECT_TRUE(r.window.UpdateButtonEnabled());
    }
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), c.pending ? 1 : 0);
    EXPECT_EQ(r.window.Ops().back(), Op::EndWaitCursor);
  }
}

// ---- Failures ----------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::size_t failedWrite;  // index into FullRunFrames of the send that fails
  const char* message;
  int steps;  // pages verified before the failure
  bool versionShown;
};

TEST_F(StageOneTest, EachFailedSendShowsItsMessageAndEndsTheRun) {
  const std::size_t last = FullRunFrames().size() - 1;
  const FailureCase cases[] = {
      {"version read", 0, "Device version Read Error!", 0, false},
      {"first erase of page 16", IndexOf(CMD_ERASE, 16), "Device Rom Erase error!", 0, false},
      {"erase of page 5", IndexOf(CMD_ERASE, 5), "Device Rom Erase error!", 5, false},
      {"last erase of page 16", IndexOf(CMD_ERASE, 16, 2), "Device Rom Erase error!", 63, false},
      {"data of page 16, first visit", DataIndex(16, 3), "Device Rom Update error!", 0, false},
      {"data of page 0", DataIndex(0, 7), "Device Rom Update error!", 0, false},
      {"data of page 16, last visit", DataIndex(16, 0, 2), "Device Rom Update error!", 63, false},
      {"commit of page 0", IndexOf(CMD_WRITE_DATA, 0), "Device Rom Write error!", 0, false},
      {"commit of page 16", IndexOf(CMD_WRITE_DATA, 16), "Device Rom Write error!", 63, false},
      {"flash of page 0", IndexOf(CMD_WRITE_FLASH, 0), "Device Checksum Read error!", 0, false},
      {"flash of page 63", IndexOf(CMD_WRITE_FLASH, 63), "Device Checksum Read error!", 62, false},
      {"flash of page 16", IndexOf(CMD_WRITE_FLASH, 16), "Device Checksum Read error!", 63, false},
      {"final version read", last - 1, "Firmware version error!", 64, false},
      {"hand-over", last, "Firmware version error!", 64, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    r.port.SetRule([&](const PortEvent& e) {
      return !(e.kind == Kind::Write && e.number == c.failedWrite + 1);
    });

    r.RunStage();

    // Nothing goes out after the failed send.
    EXPECT_EQ(r.port.Events(Kind::Write).size(), c.failedWrite + 1);
    EXPECT_EQ(r.port.Events().back().kind, Kind::Write);
    EXPECT_THAT(r.window.MessageBoxes(),
                ::testing::ElementsAre(MessageBoxRecord{c.message, "Error", MB_OK}));
    const auto ops = r.window.Ops();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2], Op::ShowMessageBox);
    EXPECT_EQ(ops.back(), Op::EndWaitCursor);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::StepProgress), c.steps);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 0);
    EXPECT_EQ(!r.window.FieldText(IDC_DEVICE_VERSION).empty(), c.versionShown);
  }
}

TEST_F(StageOneTest, FailedHandOverWithoutProgrammingStillLeavesStageTwoPending) {
  g_mVersion.store(0x0115);
  device.version = 0x0115;
  port.SetRule([](const PortEvent& e) { return !(e.kind == Kind::Write && e.number == 2); });
  RunStage();
  EXPECT_THAT(window.MessageBoxes(),
              ::testing::ElementsAre(MessageBoxRecord{"Firmware version error!", "Error", MB_OK}));
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 1);
  EXPECT_EQ(window.Ops().back(), Op::EndWaitCursor);
}

// The device leaves as it takes the hand-over, and the removal handler may run before the
// send returns: it must already see the hand-over, clear only the handles and leave the
// request, the texts and the bar alone.
TEST_F(StageOneTest, RemovalHandledWhileTheHandOverGoesOutKeepsTheUpdateGoing) {
  struct Case {
    const char* name;
    std::uint16_t version;
    int bar;
  };
  const Case cases[] = {{"after programming", 0x0114, 64}, {"SoC only", 0x0115, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    r.device.version = c.version;
    r.port.SetRule([&](const PortEvent& e) {
      if (e.kind == Kind::Write && e.bytes[2] == CMD_ENTER_OTA && IsCommandFrame(e.bytes)) {
        r.dialog.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
      }
      return true;
    });
    r.dialog.SetStartAndPending(1, 0);
    g_mVersion.store(c.version);
    r.window.EnableUpdateButton(true);

    r.RunStage();

    EXPECT_EQ(r.dialog.m_hDevice.load(), kNoDevice);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 1);
    EXPECT_EQ(r.dialog.m_bStartUpdate.load(), 1);
    EXPECT_TRUE(r.window.UpdateButtonEnabled());
    EXPECT_EQ(r.window.ProgressPos(), c.bar);
    EXPECT_TRUE(r.window.MessageBoxes().empty());
  }
}

struct CloseCase {
  const char* name;
  std::size_t inFlight;  // index in FullRunFrames of the frame going out at the close
  bool duringRead;       // the close comes while the answer to that frame is awaited
  std::uint16_t version = 0x0114;
  // The stop is a signal's: a flag the engine observes, set before any shutdown has begun.
  bool bySignal = false;
};

// The close comes on the UI thread while the worker is inside one exchange, or a signal sets
// the stop flag the engine observes. That exchange ends (its read too), and then nothing more
// goes out: no further page, no hand-over, and no message for a window that is going away.
TEST_F(StageOneTest, AfterACloseNothingGoesOutBeyondTheExchangeInFlight) {
  const std::size_t last = FullRunFrames().size() - 1;
  const CloseCase cases[] = {
      {"first visit of page 16, its erase", IndexOf(CMD_ERASE, 16), false},
      {"first ordinary page, a data frame", DataIndex(0, 2), false},
      {"a middle page, its commit", IndexOf(CMD_WRITE_DATA, 31), false},
      {"a middle page, awaiting its checksum", IndexOf(CMD_WRITE_FLASH, 40), true},
      {"last page before the hand-over, its flash", IndexOf(CMD_WRITE_FLASH, 16), false},
      {"final version read, awaiting the answer", last - 1, true},
      {"version read of a device that needs only stage two", 0, true, 0x0115},
      {"a signal during a middle page's data frame", DataIndex(20, 3), false, 0x0114, true},
      {"a signal awaiting a checksum", IndexOf(CMD_WRITE_FLASH, 50), true, 0x0114, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    std::atomic<bool> stop{false};
    r.dialog.ObserveStopRequest(stop);
    r.clock.SetYields(false);  // the run and the close share the test's thread
    r.device.version = c.version;
    g_mVersion.store(c.version);
    r.port.SetRule([&r, &c, &stop, awaitingRead = false](const PortEvent& e) mutable {
      const bool closeNow = c.duringRead ? awaitingRead && e.kind == Kind::Read
                                         : e.kind == Kind::Write && e.number == c.inFlight + 1;
      awaitingRead = e.kind == Kind::Write && e.number == c.inFlight + 1;
      if (closeNow && c.bySignal) stop.store(true);
      if (closeNow && !c.bySignal) r.dialog.OnClose();
      return true;
    });

    r.RunStage();

    EXPECT_EQ(r.port.Events(Kind::Write).size(), c.inFlight + 1);
    const ExpectedFrame frame = FullRunFrames()[c.inFlight];
    std::vector<Kind> exchangeEnd;
    if (frame.read) exchangeEnd.push_back(Kind::Read);
    if (frame.pause) exchangeEnd.push_back(Kind::Sleep);
    const auto events = r.port.Events();
    const auto lastWrite = std::find_if(events.rbegin(), events.rend(),
                                        [](const PortEvent& e) { return e.kind == Kind::Write; });
    std::vector<Kind> afterLastWrite;
    for (auto e = lastWrite.base(); e != events.end(); ++e) afterLastWrite.push_back(e->kind);
    EXPECT_EQ(afterLastWrite, exchangeEnd);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 0) << "not handed over";
    EXPECT_TRUE(r.window.MessageBoxes().empty());
    EXPECT_EQ(r.window.Ops().back(), Op::EndWaitCursor);
  }
}

struct ChecksumCase {
  const char* name;
  std::uint32_t page;
  std::size_t lastWrite;
  int steps;
};

TEST_F(StageOneTest, ChecksumMismatchEndsTheRunAtThatPage) {
  const ChecksumCase cases[] = {
      {"page 0", 0, IndexOf(CMD_WRITE_FLASH, 0), 0},
      {"page 40", 40, IndexOf(CMD_WRITE_FLASH, 40), 39},
      {"page 16 last visit", 16, IndexOf(CMD_WRITE_FLASH, 16), 63},
  };
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    r.device.wrongChecksum[c.page] = TestMcuImage().PageChecksum(c.page) ^ 1u;

    r.RunStage();

    EXPECT_EQ(r.port.Events(Kind::Write).size(), c.lastWrite + 1);
    EXPECT_THAT(r.window.MessageBoxes(),
                ::testing::ElementsAre(MessageBoxRecord{"Checksum error!", "Error", MB_OK}));
    EXPECT_EQ(r.window.ProgressPos(), c.steps);
    EXPECT_EQ(r.window.Ops().back(), Op::EndWaitCursor);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 0);
    // The cause gives both checksums.
    char cause[96];
    std::snprintf(cause, sizeof cause, "page %u: the device answered checksum 0x%08x, the "
                  "image's is 0x%08x", c.page, r.device.wrongChecksum[c.page],
                  TestMcuImage().PageChecksum(c.page));
    ASSERT_EQ(r.engineEvents.Endings().size(), 1u);
    EXPECT_EQ(r.engineEvents.Endings()[0].cause, cause);
  }
}

// Pages 0 and 1 are blank and share a checksum. When the device stops answering after page
// 0 has been verified, the input report still holds page 0's answer; that stale answer must
// not pass page 1.
TEST_F(StageOneTest, UnansweredFlashFailsThePageEvenWhenAStaleAnswerWouldMatch) {
  ASSERT_EQ(TestMcuImage().PageChecksum(0), TestMcuImage().PageChecksum(1));
  port.SetRule([this](const PortEvent& e) {
    if (e.kind == Kind::Write && e.number == IndexOf(CMD_ERASE, 1) + 1) device.silent = true;
    return true;
  });
  RunStage();

  EXPECT_EQ(Sent().size(), IndexOf(CMD_WRITE_FLASH, 1) + 1);
  EXPECT_THAT(window.MessageBoxes(),
              ::testing::ElementsAre(MessageBoxRecord{"Checksum error!", "Error", MB_OK}));
  EXPECT_EQ(window.ProgressPos(), 1);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
}

// The removal handler closes the device and clears the handle while the run goes on; the
// run must take the handle afresh for every call and fail at its next send.
TEST_F(StageOneTest, HandleClearedMidRunFailsTheNextSend) {
  const std::size_t removedBefore = DataIndex(30, 4);
  port.SetRule([this, removedBefore](const PortEvent& e) {
    if (e.kind == Kind::Write && e.number == removedBefore) dialog.m_hDevice.store(kNoDevice);
    return true;
  });
  RunStage();

  const auto writes = port.Events(Kind::Write);
  ASSERT_EQ(writes.size(), removedBefore + 1);
  EXPECT_EQ(writes.back().handle, kNoDevice);
  EXPECT_THAT(window.MessageBoxes(),
              ::testing::ElementsAre(MessageBoxRecord{"Device Rom Update error!", "Error", MB_OK}));
  EXPECT_EQ(window.Ops().back(), Op::EndWaitCursor);
}

// A device that takes `transferMs` over every send and read, and `flashMs` more over its
// answer to each erase, commit and flash, on the run's clock.
void Pace(StageOneRig& r, double transferMs, double flashMs) {
  r.port.SetRule([&r, transferMs, flashMs, flashing = false](const PortEvent& e) mutable {
    double ms = transferMs;
    if (e.kind == Kind::Write) {
      const std::uint8_t opcode = e.bytes[2];
      flashing = IsCommandFrame(e.bytes) &&
                 (opcode == CMD_ERASE || opcode == CMD_WRITE_DATA || opcode == CMD_WRITE_FLASH);
    } else if (e.kind == Kind::Read && flashing) {
      ms += flashMs;
      flashing = false;
    }
    r.clock.Advance(ms);
    return true;
  });
}

// The bound for the test image, which has the carried image's 64 pages: 977 transfers at
// 10 ms, 193 erases, commits and flashes at 500 ms and 504 pauses at 16 ms.
constexpr double kProgrammingLimitMs = 114334;

// A device that answers every transfer just before the backend would give up on it (4.95 s a
// send, 1.95 s a read) took some 66 minutes over a full run. Stage one now ends once it has
// gone on longer than a device that answers takes: here when page 1's erase is due, the
// bound having passed during page 0's flash, as a send the device did not take ends, with
// the bound's own cause.
TEST_F(StageOneTest, ARunThatOutlastsAnyAnsweringDeviceEndsAsAnUntakenSendDoes) {
  LogDirectory log;
  port.SetRule([this](const PortEvent& e) {
    clock.Advance(e.kind == Kind::Write ? 4950 : 1950);
    return true;
  });
  RunStage();

  constexpr char kCause[] =
      "the device had not taken the image after 114 s, far longer than a device that answers "
      "takes";
  EXPECT_EQ(Sent().size(), IndexOf(CMD_ERASE, 1)) << "the erase never goes out";
  EXPECT_THAT(window.MessageBoxes(), ::testing::ElementsAre(MessageBoxRecord{
                                         "Device Rom Erase error!", "Error", MB_OK}));
  ASSERT_EQ(engineEvents.Endings().size(), 1u);
  EXPECT_EQ(engineEvents.Endings()[0].outcome, RunOutcome::kFailed);
  EXPECT_EQ(engineEvents.Endings()[0].cause, kCause);
  EXPECT_EQ(log.Lines().back(), std::string("cause: ") + kCause);
  EXPECT_EQ(window.ProgressPos(), 1);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
  // Ended at the first look after the bound: within one exchange of it.
  EXPECT_GE(clock.ElapsedMs(), kProgrammingLimitMs);
  EXPECT_LT(clock.ElapsedMs(), kProgrammingLimitMs + 4950 + 1950 + 10);
}

// Slow devices that answer are programmed in full: one at a pace a real one may have (3 ms a
// transfer, 40 ms more over each erase, commit and flash), and one as slow in every transfer
// and flash operation as the bound allows for (10 ms and 500 ms), which comes within some
// 8 s of it (the pauses' allowance for a coarse timer).
TEST_F(StageOneTest, SlowDevicesThatAnswerAreProgrammedInFull) {
  struct Case {
    const char* name;
    double transferMs;
    double flashMs;
  };
  const Case cases[] = {{"a slow real device", 3, 40}, {"the slowest allowed for", 10, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageOneRig r;
    Pace(r, c.transferMs, c.flashMs);
    r.RunStage();

    EXPECT_TRUE(r.window.MessageBoxes().empty());
    EXPECT_EQ(r.port.Events(Kind::Write).size(), 716u);
    EXPECT_EQ(r.dialog.m_bStageTwoPending.load(), 1);
    EXPECT_LT(r.clock.ElapsedMs(), kProgrammingLimitMs);
  }
}

}  // namespace
}  // namespace torva::testing
