// Stage two against a scripted OTA-mode device: poll and answer frames, the entry decision,
// idle budget, request limit, withdrawal, every failure code and the log records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingEvents.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ZlibCrc.h"
#include "log/UpdateLog.h"
#include "stages/StageFixtures.h"
#include "stages/StagePort.h"

namespace torva::testing {
namespace {

using Kind = PortEvent::Kind;
using Op = WindowCall::Op;
using ::testing::ElementsAre;

constexpr std::uint32_t kLength = 8192;
const MessageBoxRecord kOkBox{"Update OK,please plug out your device!", "Update",
                              MB_ICONINFORMATION};
const MessageBoxRecord kFailedBox{"Update failed,please plug out and try again!", "Update",
                                  MB_ICONERROR};
const MessageBoxRecord kUpToDateBox{
    "Device version is equal or higher than File version\nCan't be Updated!", "Error",
    MB_ICONERROR};

Report PollFrame() {
  Report poll{};
  poll[1] = 0xA5;
  poll[2] = 0xE2;
  poll[3] = 0x5A;
  poll[4] = 0x1D;
  return poll;
}

// The answer frames of a request, cut from one flat stream of CRC, sequence and the piece;
// a piece shorter than 56 bytes has the package bytes after it in the rest of frame 0.
std::vector<Report> ExpectedAnswer(const std::vector<std::uint8_t>& package, std::uint32_t sequence,
                                   std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return {};
  std::vector<std::uint8_t> stream(8);
  const std::uint32_t crc = testing::ZlibCrc(std::span(package).subspan(offset, length));
  for (int i = 0; i < 4; ++i) stream[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  for (int i = 0; i < 4; ++i) stream[4 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  const std::uint32_t firstEnd =
      std::max(offset + length, std::min<std::uint32_t>(offset + 56, package.size()));
  stream.insert(stream.end(), package.begin() + offset, package.begin() + firstEnd);
  if (length < 56) stream.resize(64, 0);
  std::vector<Report> frames;
  for (std::size_t at = 0; at < stream.size(); at += 64) {
    Report frame{};
    std::copy(stream.begin() + at, stream.begin() + std::min(at + 64, stream.size()),
              frame.begin() + 1);
    frames.push_back(frame);
  }
  return frames;
}

constexpr char kIdleCause[] =
    "the device asked for no piece the package holds, 996 answers in a row";
constexpr char kRefusedCause[] =
    "the device asked 996 times for pieces the package does not hold and for none it does";

// One engine with a scripted OTA-mode device, as stage one hands it over: the device open in
// OTA mode, the start request raised, the bar at 64 of 0..164.
struct Harness {
  Harness() {
    dialog.m_hDevice.store(StagePort::kHandle);
    dialog.m_hOtaDevice.store(StagePort::kHandle);
    dialog.m_packageVersion.store(0x12300);
    dialog.m_bForce.store(0);
    dialog.SetStartAndPending(1, 1);
    g_mVersion.store(0x0115);
    g_sVersion.store(0x12200);
    window.SetProgressRange(0, 164);
    window.SetProgressPos(64);
    window.ClearCalls();
    clock.SetNow({14, 3, 7, 25});
    // The stage runs on the test's thread alone: its idle waits have nobody to yield to.
    clock.SetYields(false);
    dialog.SetEvents(events);
  }
  ~Harness() { ExpectEachBoxToldItsOutcome(events, window); }

  void Script(std::vector<Report> answers) {
    port.SetControlDevice([answers](std::uint64_t n) -> std::optional<Report> {
      if (n > answers.size()) return std::nullopt;
      return answers[n - 1];
    });
  }

  void Run(const std::vector<std::uint8_t>& package) {
    dialog.RunStageTwo(package.data(), static_cast<std::uint32_t>(package.size()));
  }

  // The output reports that followed each poll, one list per poll.
  std::vector<std::vector<Report>> Cycles() const {
    std::vector<std::vector<Report>> cycles;
    for (const PortEvent& e : port.Events(Kind::SetOutput)) {
      if (e.bytes == PollFrame()) {
        cycles.emplace_back();
      } else {
        EXPECT_FALSE(cycles.empty()) << "an answer frame went out before any poll";
        if (!cycles.empty()) cycles.back().push_back(e.bytes);
      }
    }
    return cycles;
  }

  std::vector<int> ProgressPositions() const {
    std::vector<int> positions;
    for (const WindowCall& call : window.Calls()) {
      if (call.op == Op::SetProgressPos) positions.push_back(call.value);
    }
    return positions;
  }

  // The failure ending: its box and its cause, the button disabled last, the log closed
  // and, when logging is on, the stamped failure record with the code, then the cause.
  void ExpectFailure(std::int32_t code, const LogDirectory* log, const std::string& cause) const {
    EXPECT_THAT(window.MessageBoxes(), ElementsAre(kFailedBox));
    ASSERT_EQ(events.Endings().size(), 1u);
    EXPECT_EQ(events.Endings()[0].cause, cause);
    EXPECT_EQ(window.Ops().back(), Op::EnableUpdateButton);
    EXPECT_FALSE(window.UpdateButtonEnabled());
    EXPECT_FALSE(g_logStream.IsOpen());
    if (log == nullptr) return;
    std::vector<std::string> lines = log->Lines();
    if (!cause.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "cause: " + cause);
      lines.pop_back();
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "14:3:7:25:");
    EXPECT_EQ(lines.back(), "fail: " + std::to_string(code));
  }

  StagePort port;
  StageClock clock{port};
  RecordingWindow window;
  RecordingEvents events;
  CUpdateFirmwareDlg dialog{window, port, clock};
};

class StageTwoTest : public ::testing::Test {
 protected:
  void Script(std::vector<Report> answers) { h.Script(std::move(answers)); }
  void Run() { h.Run(package); }

  std::vector<std::uint8_t> package = PseudoRandomBytes(kLength, 11);
  Harness h;
  StagePort& port = h.port;
  RecordingWindow& window = h.window;
  CUpdateFirmwareDlg& dialog = h.dialog;
};

TEST_F(StageTwoTest, ServesEveryRequestAndReportsTheDevicesSuccess) {
  Script({DataRequestAnswer(1, 0, 120), IdleAnswer(), DataRequestAnswer(2, 1000, 57),
          DataRequestAnswer(3, kLength - 3, 3), CompletionAnswer(0)});
  Run();

  EXPECT_THAT(h.Cycles(),
              ElementsAre(ExpectedAnswer(package, 1, 0, 120), ::testing::IsEmpty(),
                          ExpectedAnswer(package, 2, 1000, 57),
                          ExpectedAnswer(package, 3, kLength - 3, 3), ::testing::IsEmpty()));
  EXPECT_EQ(port.Events(Kind::GetInput).size(), 5u);
  // 1000/8192*100 = 12.2; 8189/8192*100 = 99.96.
  EXPECT_THAT(h.ProgressPositions(), ElementsAre(64, 76, 163, 164));
  // The events tell the bytes the bar cannot: the end of each piece served.
  using Progress = RecordingEvents::ProgressCall;
  constexpr auto kSoc = UpdateStage::kSocPackage;
  EXPECT_THAT(h.events.ProgressCalls(),
              ElementsAre(Progress{kSoc, 120, kLength}, Progress{kSoc, 1057, kLength},
                          Progress{kSoc, kLength, kLength}));
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.15  S:V1.23");
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kOkBox));
  EXPECT_EQ(window.Ops().back(), Op::EnableUpdateButton);
  EXPECT_FALSE(window.UpdateButtonEnabled());
  EXPECT_TRUE(port.Events(Kind::Write).empty());
}

TEST_F(StageTwoTest, PiecesAreServedInAnyOrderAndAsOftenAsAsked) {
  Script({DataRequestAnswer(5, 4096, 64), DataRequestAnswer(5, 4096, 64),
          DataRequestAnswer(6, 0, 64), CompletionAnswer(0)});
  Run();
  const auto piece = ExpectedAnswer(package, 5, 4096, 64);
  EXPECT_THAT(h.Cycles(),
              ElementsAre(piece, piece, ExpectedAnswer(package, 6, 0, 64), ::testing::IsEmpty()));
  // The bar follows the offset of each piece, back to 64 for the earlier one.
  EXPECT_THAT(h.ProgressPositions(), ElementsAre(114, 114, 64, 164));
}

TEST_F(StageTwoTest, RequestBoundsDecideWhetherAPieceIsServed) {
  struct Case {
    const char* name;
    std::uint32_t offset, length;
    std::size_t frames;
    bool served;
  };
  const Case cases[] = {
      {"empty", 100, 0, 0, true},
      {"one frame", 100, 56, 1, true},
      {"57 bytes", 100, 57, 2, true},
      {"120 bytes", 100, 120, 2, true},
      {"largest", 100, 1536, 25, true},
      {"too long", 100, 1537, 0, false},
      {"ends at the package end", kLength - 100, 100, 2, true},
      {"one byte past the end", kLength - 100, 101, 0, false},
      {"offset past the end", kLength + 1, 0, 0, false},
      {"wrapping end", 0xFFFFFF00, 0x200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.Script({DataRequestAnswer(4, c.offset, c.length), CompletionAnswer(0)});
    run.Run(package);

    const auto cycles = run.Cycles();
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0], ExpectedAnswer(package, 4, c.offset, c.served ? c.length : 0));
    EXPECT_EQ(cycles[0].size(), c.frames);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "length error"), c.served ? 0 : 1);
    // A served piece, even an empty one, moves the bar before the ending sets 164.
    EXPECT_EQ(run.ProgressPositions().size(), c.served ? 2u : 1u);
    EXPECT_THAT(run.window.MessageBoxes(), ElementsAre(kOkBox));
    if (c.length == 0 && c.served) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "crc: 0"), 1);
    }
  }
}

TEST_F(StageTwoTest, IdleBudgetBearsNineHundredNinetyFiveIdleAnswersInARow) {
  const std::vector<Report> idle995(995, IdleAnswer());
  const std::vector<Report> idle500(500, IdleAnswer());
  auto concat = [](std::initializer_list<std::vector<Report>> parts) {
    std::vector<Report> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<Report> answers;
    bool succeeds;
  };
  const Case cases[] = {
      {"995 then completion", concat({idle995, {CompletionAnswer(0)}}), true},
      // A run that fails is given nothing after the answer it must fail at: were it to poll
      // on, the read would fail with another code.
      {"996 in a row", concat({idle995, {IdleAnswer()}}), false},
      {"a request resets the budget",
       concat({idle995, {DataRequestAnswer(1, 0, 8)}, idle995, {CompletionAnswer(0)}}), true},
      // A refused request is a data request too: the device is still asking.
      {"a refused request resets it",
       concat({idle500, {DataRequestAnswer(1, 0, 1537)}, idle500, {CompletionAnswer(0)}}), true},
      {"996 after a refused request",
       concat({{DataRequestAnswer(1, kLength, 1)}, idle995, {IdleAnswer()}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.Script(c.answers);
    run.Run(package);

    EXPECT_EQ(run.port.Events(Kind::GetInput).size(), c.answers.size());
    if (c.succeeds) {
      EXPECT_THAT(run.window.MessageBoxes(), ElementsAre(kOkBox));
    } else {
      run.ExpectFailure(-3, &log, kIdleCause);
    }
    // Every idle answer is followed by a wait of 5 ms.
    const auto idles = std::count(c.answers.begin(), c.answers.end(), IdleAnswer());
    EXPECT_GE(run.clock.ElapsedMs(), 5.0 * static_cast<double>(idles));
  }
}

// A device that asks for nothing but pieces the package cannot give, however long it is
// polled: each refused request is polled again at once, the run ends at the 996th with the
// idle failure, and the log holds two records a poll and no more.
TEST_F(StageTwoTest, DeviceThatOnlyAsksForWhatItCannotHaveEndsAtItsLastRefusal) {
  struct Case {
    const char* name;
    std::uint32_t offset, length;
  };
  const Case cases[] = {
      {"too long", 0, 1537},
      {"past the end", kLength, 1},
      {"wrapping end", 0xFFFFFF00, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.port.SetControlDevice([&c](std::uint64_t n) {
      return DataRequestAnswer(static_cast<std::uint32_t>(n), c.offset, c.length);
    });
    run.Run(package);

    EXPECT_EQ(run.port.Events(Kind::GetInput).size(), 996u);
    EXPECT_EQ(run.port.Events(Kind::SetOutput).size(), 996u) << "polls alone, no answer frame";
    // The clock moves 1 ms at each read, once a poll for the time serving has taken; a 5 ms
    // idle wait after each refusal would take five reads more.
    EXPECT_LT(run.clock.ElapsedMs(), 2.0 * 996) << "no idle wait after a refusal";
    run.ExpectFailure(-3, &log, kRefusedCause);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "length error"), 996);
    EXPECT_EQ(lines.size(), 1 + 2 * 996 + 3u)
        << "start, two records a poll, the failure and its cause";
  }
}

// Refused requests are counted from the last piece served, whatever idle answers come between
// them (each of those gives the idle budget back): a device that mixes the two for ever ends
// at its 996th refusal, one that is served a piece now and then goes on.
TEST_F(StageTwoTest, RefusalsCountFromTheLastPieceServed) {
  struct Case {
    const char* name;
    std::function<Report(std::uint64_t poll)> device;
    std::size_t polls;
    bool succeeds;
  };
  const Report refused = DataRequestAnswer(1, 0, 1537);
  const Case cases[] = {
      {"idle and refused by turns", [&](std::uint64_t n) { return n % 2 ? IdleAnswer() : refused; },
       2 * 996, false},
      {"995 refused, a piece, 995 refused",
       [&](std::uint64_t n) {
         if (n == 996) return DataRequestAnswer(2, 0, 8);
         return n == 1992 ? CompletionAnswer(0) : refused;
       },
       1992, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.port.SetControlDevice(c.device);
    run.Run(package);

    EXPECT_EQ(run.port.Events(Kind::GetInput).size(), c.polls);
    if (c.succeeds) {
      EXPECT_THAT(run.window.MessageBoxes(), ElementsAre(kOkBox));
    } else {
      run.ExpectFailure(-3, &log, kRefusedCause);
    }
  }
}

// Answers that each keep the run going but never finish the package: a device that mixes idle
// answers and refused requests so that neither limit is reached, and one that is served the
// same piece over and over while each of its polls takes 4 s (a transfer answered just before
// the backend would give up on it). Serving ends once it has gone on longer than a device that
// answers takes over this package, 6 pieces × 1,080 ms + 24,875 ms = 31,355 ms, as an idle
// device's does; before, the first went on for some 83 minutes, the second for 3.3 hours.
TEST_F(StageTwoTest, ServingThatOutlastsAnyAnsweringDeviceEndsAsAnIdleDevicesDoes) {
  constexpr double kLimitMs = 31355;
  constexpr char kTimeCause[] =
      "the device had not taken the package after 31 s, far longer than a device that answers "
      "takes";
  struct Case {
    const char* name;
    std::function<Report(std::uint64_t poll)> device;
    double pollMs;  // how long each poll's answer takes to come
  };
  const Case cases[] = {
      {"995 idle answers and a refusal, over and over",
       [](std::uint64_t n) { return n % 996 == 0 ? DataRequestAnswer(1, 0, 1537) : IdleAnswer(); },
       0},
      {"the same piece, each poll 4 s", [](std::uint64_t) { return DataRequestAnswer(1, 0, 8); },
       4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.port.SetControlDevice([&](std::uint64_t n) {
      run.clock.Advance(c.pollMs);
      return c.device(n);
    });
    run.Run(package);

    run.ExpectFailure(-3, &log, kTimeCause);
    // The last poll began before the time was up; the run ended at the next cycle's look.
    EXPECT_GE(run.clock.ElapsedMs(), kLimitMs);
    EXPECT_LT(run.clock.ElapsedMs(), kLimitMs + c.pollMs + 10.0);
  }
}

TEST_F(StageTwoTest, TheDevicesFailureVerdictEndsWithCodeMinusFour) {
  LogDirectory log;
  Script({DataRequestAnswer(1, 0, 8), CompletionAnswer(1)});
  Run();
  h.ExpectFailure(-4, &log, "the device reported that the package failed");
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "fail!");
}

TEST_F(StageTwoTest, ThreeThousandthRequestIsServedAndThenTheRunGivesUp) {
  LogDirectory log;
  port.SetControlDevice(
      [](std::uint64_t n) { return DataRequestAnswer(static_cast<std::uint32_t>(n), 0, 8); });
  Run();
  EXPECT_EQ(port.Events(Kind::GetInput).size(), 3000u);
  const auto cycles = h.Cycles();
  ASSERT_EQ(cycles.size(), 3000u);
  EXPECT_EQ(cycles.back(), ExpectedAnswer(package, 3000, 0, 8));
  h.ExpectFailure(-1, &log, "3000 pieces served and no verdict from the device");
}

TEST_F(StageTwoTest, FailuresEndTheRunWithTheirCode) {
  struct Case {
    const char* name;
    Kind failedKind;
    std::uint64_t failedNumber;
    std::int32_t code;
    std::size_t sends;
    const char* recordBeforeFailure;
    // The fake port gives no reason of its own: the cause names the exchange.
    const char* cause;
  };
  const Case cases[] = {
      {"poll not sent", Kind::SetOutput, 1, -5, 1, "start update 2831",
       "control output report failed"},
      {"no answer to a poll", Kind::GetInput, 2, -2, 4,
       "no rsp: ========e2========", "control input report failed"},
      {"answer frame not sent", Kind::SetOutput, 3, -1, 3, "len: 78",
       "control output report failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.port.SetRule([&c](const PortEvent& e) {
      return !(e.kind == c.failedKind && e.number == c.failedNumber);
    });
    run.Script({DataRequestAnswer(1, 0, 120), DataRequestAnswer(2, 120, 8), CompletionAnswer(0)});
    run.Run(package);

    EXPECT_EQ(run.port.Events(Kind::SetOutput).size(), c.sends);
    run.ExpectFailure(c.code, &log, c.cause);
    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], c.recordBeforeFailure);
  }
}

TEST_F(StageTwoTest, WithdrawnStartRequestStopsTheAnswerAndTheRun) {
  // Withdrawn while the third frame of a 25-frame answer goes out.
  port.SetRule([this](const PortEvent& e) {
    if (e.kind == Kind::SetOutput && e.number == 4) dialog.m_bStartUpdate.store(0);
    return true;
  });
  Script({DataRequestAnswer(1, 4096, 1536), CompletionAnswer(0)});
  Run();

  const auto cycles = h.Cycles();
  ASSERT_EQ(cycles.size(), 1u);  // no poll after the withdrawal
  const auto full = ExpectedAnswer(package, 1, 4096, 1536);
  EXPECT_EQ(cycles[0], std::vector<Report>(full.begin(), full.begin() + 3));
  // The cut-short piece still counts and moves the bar.
  EXPECT_THAT(h.ProgressPositions(), ElementsAre(114));
  h.ExpectFailure(-1, nullptr, "");
}

// The close comes on the UI thread while the worker is inside one exchange: that report goes
// out (or that answer is read), and then nothing more, even when the monitor loop raises the
// start request again after the close. Two pieces of 25 frames: the polls are sends 1, 27
// and 53, and the device's answer to the second poll is read 2.
TEST_F(StageTwoTest, AfterACloseNothingGoesOutBeyondTheExchangeInFlight) {
  struct Case {
    const char* name;
    Kind kind;
    std::uint64_t number;
    std::size_t sends;
    std::size_t reads;
    bool raisedAgain = false;
  };
  const Case cases[] = {
      {"the first poll, whose answer is still read", Kind::SetOutput, 1, 1, 1},
      {"a frame in the middle of the first piece", Kind::SetOutput, 4, 4, 1},
      {"awaiting the answer to the second poll", Kind::GetInput, 2, 27, 2},
      {"the last frame of the last piece", Kind::SetOutput, 52, 52, 2},
      {"a request raised again after the close", Kind::SetOutput, 4, 4, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run;
    run.port.SetRule([&run, &c](const PortEvent& e) {
      if (e.kind == c.kind && e.number == c.number) {
        run.dialog.OnClose();
        if (c.raisedAgain) run.dialog.m_bStartUpdate.store(1);
      }
      return true;
    });
    run.Script(
        {DataRequestAnswer(1, 0, 1536), DataRequestAnswer(2, 1536, 1536), CompletionAnswer(0)});
    run.Run(package);

    EXPECT_EQ(run.port.Events(Kind::SetOutput).size(), c.sends);
    EXPECT_EQ(run.port.Events(Kind::GetInput).size(), c.reads);
    run.ExpectFailure(-1, nullptr, "");
  }
}

TEST_F(StageTwoTest, StartRequestAlreadyWithdrawnSendsNothing) {
  dialog.m_bStartUpdate.store(0);
  Script({CompletionAnswer(0)});
  Run();
  EXPECT_TRUE(port.Events().empty());
  h.ExpectFailure(-1, nullptr, "");
}

// The removal handler clears the handle while an answer goes out; the run must take the
// handle afresh for every call.
TEST_F(StageTwoTest, HandleClearedMidAnswerFailsTheNextFrame) {
  port.SetRule([this](const PortEvent& e) {
    if (e.kind == Kind::SetOutput && e.number == 3) dialog.m_hDevice.store(kNoDevice);
    return true;
  });
  Script({DataRequestAnswer(1, 0, 1536), CompletionAnswer(0)});
  Run();
  const auto sent = port.Events(Kind::SetOutput);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.back().handle, kNoDevice);
  EXPECT_FALSE(sent.back().ok);
  h.ExpectFailure(-1, nullptr, "control output report failed");
}

TEST_F(StageTwoTest, EntryDecision) {
  struct Case {
    const char* name;
    std::uint32_t sVersion;
    bool force;
    int barAtStart;
    bool serves;
    MessageBoxRecord box;
    int barAtEnd;
  };
  const Case cases[] = {
      {"SoC behind", 0x12200, false, 0, true, kOkBox, 164},
      {"up to date, nothing programmed", 0x12300, false, 0, false, kUpToDateBox, 0},
      {"ahead, nothing programmed", 0x20000, false, 0, false, kUpToDateBox, 0},
      {"up to date after stage one", 0x12300, false, 64, false, kOkBox, 164},
      {"up to date, forced", 0x12300, true, 0, true, kOkBox, 164},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDirectory log;
    Harness run;
    run.dialog.m_bForce.store(c.force ? 1 : 0);
    g_sVersion.store(c.sVersion);
    run.window.SetProgressPos(c.barAtStart);
    run.window.EnableUpdateButton(true);
    run.Script({CompletionAnswer(0)});
    run.Run(package);

    EXPECT_EQ(run.port.Events().empty(), !c.serves);
    EXPECT_THAT(run.window.MessageBoxes(), ElementsAre(c.box));
    EXPECT_EQ(run.window.ProgressPos(), c.barAtEnd);
    EXPECT_EQ(run.window.Ops().back(), Op::EnableUpdateButton);
    EXPECT_FALSE(run.window.UpdateButtonEnabled());
    EXPECT_FALSE(g_logStream.IsOpen());
    EXPECT_EQ(log.Lines().empty(), !c.serves);
  }
}

TEST_F(StageTwoTest, LogRecordsOfASuccessfulRun) {
  LogDirectory log;
  Script({DataRequestAnswer(10, 4096, 1536), IdleAnswer(), CompletionAnswer(0)});
  Run();

  char crc[9];
  std::snprintf(crc, sizeof crc, "%x", testing::ZlibCrc(std::span(package).subspan(4096, 1536)));
  const std::string poll = "14:3:7:25 send: ========e2========";
  EXPECT_THAT(log.Lines(), ElementsAre("start update 2831", poll, "seq: a", "offset: 1000",
                                       std::string("crc: ") + crc, "len: 600", poll, poll, "ok!"));
}

TEST_F(StageTwoTest, RunAfterAnEndingWithoutServingWritesItsRecords) {
  LogDirectory log;
  g_sVersion.store(0x12300);
  Script({CompletionAnswer(0)});
  Run();
  EXPECT_FALSE(g_logStream.IsOpen());
  EXPECT_TRUE(log.Lines().empty());

  g_sVersion.store(0x12200);
  Run();
  EXPECT_THAT(log.Lines(),
              ElementsAre("start update 2831", "14:3:7:25 send: ========e2========", "ok!"));
}

TEST_F(StageTwoTest, NothingIsLoggedWhileLoggingIsOff) {
  LogDirectory directory;
  g_bLogEnabled.store(0);
  Script({DataRequestAnswer(1, 0, 8), CompletionAnswer(0)});
  Run();
  EXPECT_FALSE(directory.LogExists());
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kOkBox));
}

}  // namespace
}  // namespace torva::testing
