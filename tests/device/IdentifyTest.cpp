#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/MonitorTestSupport.h"
#include "fakes/SlowControlPort.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kMBefore = 0x0042;
constexpr std::uint32_t kSBefore = 0x00ABCD;

class IdentifyTest : public ScriptedDialogTest {
 protected:
  void SetUp() override {
    port.SetInterfaces({{"/dev/torva", kVendor, 1}});
    ASSERT_TRUE(dialog.FindDevice());
    g_mVersion.store(kMBefore);
    g_sVersion.store(kSBefore);
  }
  // Bytes 1..8 of every frame sent, in order.
  std::vector<std::array<std::uint8_t, 8>> SentHeads() const {
    std::vector<std::array<std::uint8_t, 8>> heads;
    for (const Report& report : port.SentReports()) {
      std::array<std::uint8_t, 8> head{};
      std::copy(report.begin() + 1, report.begin() + 9, head.begin());
      heads.push_back(head);
    }
    return heads;
  }
  std::size_t SentWithOpcode(std::uint8_t opcode) const {
    const auto heads = SentHeads();
    return static_cast<std::size_t>(std::count_if(
        heads.begin(), heads.end(), [&](const auto& head) { return head[1] == opcode; }));
  }
};

struct AnswerCase {
  const char* name;
  int mode;
  std::vector<std::uint8_t> answer;  // bytes 1.. of every input report
  bool identified;
  std::uint32_t mVersion;
  std::uint32_t sVersion;
  std::vector<std::string> log;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyAnswerTest : public IdentifyTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(IdentifyAnswerTest, FirstAnswerDecides) {
  const AnswerCase& c = GetParam();
  LogCapture log;
  port.SetAnswer(c.answer);

  EXPECT_EQ(dialog.IdentifyDevice(c.mode), c.identified);

  EXPECT_EQ(g_mVersion.load(), c.mVersion);
  EXPECT_EQ(g_sVersion.load(), c.sVersion);
  EXPECT_EQ(log.Lines(), c.log);
  const bool otaMode = c.mode == 1;
  // One offer at most (the answer accepts it), then a single information request.
  EXPECT_EQ(SentWithOpcode(0xE3), otaMode ? 1u : 0u);
  EXPECT_EQ(SentWithOpcode(0xE1), 1u);
  EXPECT_EQ(port.ReadCalls(), otaMode ? 2u : 1u);
  EXPECT_EQ(clock.SleepCount(1500), otaMode ? 1u : 0u);
}

// Answers as bytes 1..16 of the input report.
const std::vector<std::uint8_t> kAppAnswer = {0xA5, 0xE1, 0x5A, 0x1E, 0x01, 0x1F, 0x01, 0x15,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x23, 0x01, 0x00};
const std::vector<std::uint8_t> kOtaAnswer = {0x01, 0x00, 0x00, 0x00, 0x01,
                                              0x1F, 0x00, 0x23, 0x01, 0x00};
const std::vector<std::uint8_t> kSwappedAppAnswer = {
    0xA5, 0xE1, 0x5A, 0x1E, 0x1F, 0x01, 0x01, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x23, 0x01, 0x00};
const std::vector<std::uint8_t> kSwappedOtaAnswer = {0x01, 0x00, 0x00, 0x00, 0x1F,
                                                     0x01, 0x00, 0x23, 0x01, 0x00};
const std::vector<std::string> kAnswered = {"get_inputreport"};
const std::vector<std::string> kRejected = {"get_inputreport", "flash id error"};

INSTANTIATE_TEST_SUITE_P(
    Answers, IdentifyAnswerTest,
    ::testing::Values(
        AnswerCase{"ApplicationMode", 0, kAppAnswer, true, 0x0115, 0x12300, kAnswered},
        AnswerCase{"OtaModeKeepsMVersion", 1, kOtaAnswer, true, kMBefore, 0x12300, kAnswered},
        AnswerCase{"ModeTwoActsAsApplicationMode", 2, kAppAnswer, true, 0x0115, 0x12300, kAnswered},
        AnswerCase{"NegativeModeActsAsApplicationMode", -1, kAppAnswer, true, 0x0115, 0x12300,
                   kAnswered},
        AnswerCase{"ByteSwappedFlashId", 0, kSwappedAppAnswer, false, kMBefore, kSBefore,
                   kRejected},
        AnswerCase{"ByteSwappedFlashIdOtaMode", 1, kSwappedOtaAnswer, false, kMBefore, kSBefore,
                   kRejected}),
    CaseName());

TEST_F(IdentifyTest, InformationRequestsAfterTheOfferCarryTheOfferedVersion) {
  // Two offers refused, the third accepted, then a valid answer.
  port.SetInputScript([](std::uint64_t call, std::span<std::uint8_t> report) {
    std::fill(report.begin() + 1, report.end(), 0);
    report[1] = call >= 3 ? 1 : 0;
    report[5] = 0x01;
    report[6] = 0x1F;
    return true;
  });

  EXPECT_TRUE(dialog.IdentifyDevice(1));

  using Head = std::array<std::uint8_t, 8>;
  const Head offer = {0xA5, 0xE3, 0x5A, 0x1C, 0x00, 0x23, 0x01, 0x00};
  const Head info = {0xA5, 0xE1, 0x5A, 0x1E, 0x00, 0x23, 0x01, 0x00};
  EXPECT_THAT(SentHeads(), ElementsAre(offer, offer, offer, info));
  for (const Report& report : port.SentReports()) EXPECT_EQ(report[0], 0);
}

TEST_F(IdentifyTest, ReadFailureAfterAnOfferEndsAtOnce) {
  LogCapture log;
  port.SetInputScript([](std::uint64_t, std::span<std::uint8_t>) { return false; });

  EXPECT_FALSE(dialog.IdentifyDevice(1));

  EXPECT_EQ(port.SentReports().size(), 1u);
  EXPECT_EQ(port.ReadCalls(), 1u);
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(g_sVersion.load(), kSBefore);
}

struct AttemptCase {
  const char* name;
  int mode;
  bool sendsFail;
  std::uint64_t sends;
  std::uint64_t reads;
  std::uint64_t waits;  // 10 ms waits
};

void PrintTo(const AttemptCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyAttemptTest : public IdentifyTest,
                            public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(IdentifyAttemptTest, EveryAttemptCountsAndWaitsOnce) {
  const AttemptCase& c = GetParam();
  LogCapture log;
  port.SetSendScript([&](std::uint64_t) { return !c.sendsFail; });
  port.SetInputScript([](std::uint64_t, std::span<std::uint8_t>) { return false; });

  EXPECT_FALSE(dialog.IdentifyDevice(c.mode));

  // The port keeps refused sends too.
  EXPECT_EQ(port.SentReports().size(), c.sends);
  EXPECT_EQ(port.ReadCalls(), c.reads);
  EXPECT_EQ(clock.SleepCount(10), c.waits);
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(g_mVersion.load(), kMBefore);
  EXPECT_EQ(g_sVersion.load(), kSBefore);
}

INSTANTIATE_TEST_SUITE_P(Failures, IdentifyAttemptTest,
                         ::testing::Values(AttemptCase{"InfoSendsFail", 0, true, 501, 0, 501},
                                           AttemptCase{"InfoReadsFail", 0, false, 501, 501, 501},
                                           AttemptCase{"OfferSendsFail", 1, true, 701, 0, 701}),
                         CaseName());

// A stop asked for in the middle of identification (the flag a signal handler sets, which the
// engine reads) ends it once the transfer in flight has returned: the send under way when the
// stop came is the last transfer, and no read follows it. Offers go to a device that refuses
// them, information requests to one whose reads fail, so that only the stop ends either loop
// early; nothing is logged or stored of a device that was never checked. `stopAtSend` 0: the
// stop came before identification began.
struct StopCase {
  const char* name;
  int mode;
  std::uint64_t stopAtSend;
  std::uint64_t offers;
  std::uint64_t requests;
  std::uint64_t reads;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyStopTest : public IdentifyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(IdentifyStopTest, EndsWithTheTransferInFlight) {
  const StopCase& c = GetParam();
  LogCapture log;
  std::atomic<bool> stop{c.stopAtSend == 0};
  dialog.ObserveStopRequest(stop);
  port.SetSendScript([&](std::uint64_t call) {
    if (call == c.stopAtSend) stop.store(true);
    return true;
  });
  const bool otaMode = c.mode == 1;
  port.SetInputScript([&](std::uint64_t, std::span<std::uint8_t> report) {
    std::fill(report.begin() + 1, report.end(), 0);  // byte 1 zero: the offer refused
    return otaMode;
  });

  EXPECT_FALSE(dialog.IdentifyDevice(c.mode));

  EXPECT_EQ(SentWithOpcode(0xE3), c.offers);
  EXPECT_EQ(SentWithOpcode(0xE1), c.requests);
  EXPECT_EQ(port.ReadCalls(), c.reads);
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(g_mVersion.load(), kMBefore);
  EXPECT_EQ(g_sVersion.load(), kSBefore);
  EXPECT_TRUE(dialog.Closing());
}

INSTANTIATE_TEST_SUITE_P(StopRequested, IdentifyStopTest,
                         ::testing::Values(StopCase{"MidOffers", 1, 100, 100, 0, 99},
                                           StopCase{"AtTheFirstOffer", 1, 1, 1, 0, 0},
                                           StopCase{"BeforeTheOffers", 1, 0, 0, 0, 0},
                                           StopCase{"MidInformationRequests", 0, 100, 0, 100, 99},
                                           StopCase{"BeforeTheInformationRequests", 0, 0, 0, 0, 0}),
                         CaseName());

// A device whose exchanges each take their time and fail, as a device does that takes a
// transfer and never completes it (the backend gives up after its control timeout, 5 s on
// libusb). Such attempts are charged all the time they take, so each loop ends once the
// time its attempts take on a device that answers at once has passed, whatever the count.
struct SlowCase {
  const char* name;
  int mode;
  std::uint32_t sendMs;  // how long each send takes; a send that takes time fails
  std::uint32_t readMs;  // how long each read takes before it fails
  std::uint64_t sends;
  std::uint64_t reads;
  double elapsedMs;  // virtual time the whole identification takes
};

void PrintTo(const SlowCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifySlowDeviceTest : public IdentifyTest,
                               public ::testing::WithParamInterface<SlowCase> {};

TEST_P(IdentifySlowDeviceTest, EachLoopEndsWhenItsAttemptsTimeIsUp) {
  const SlowCase& c = GetParam();
  port.SetSendScript([&](std::uint64_t) {
    clock.Advance(c.sendMs);
    return c.sendMs == 0;
  });
  port.SetInputScript([&](std::uint64_t, std::span<std::uint8_t>) {
    clock.Advance(c.readMs);
    return false;
  });

  EXPECT_FALSE(dialog.IdentifyDevice(c.mode));

  EXPECT_EQ(port.SentReports().size(), c.sends);
  EXPECT_EQ(port.ReadCalls(), c.reads);
  // The clock's reads, a few an attempt, add a little virtual time of their own.
  EXPECT_NEAR(clock.ElapsedMs(), c.elapsedMs, 10.0);
  EXPECT_EQ(g_mVersion.load(), kMBefore);
  EXPECT_EQ(g_sVersion.load(), kSBefore);
}

INSTANTIATE_TEST_SUITE_P(
    StalledExchanges, IdentifySlowDeviceTest,
    ::testing::Values(
        // One attempt of 5,010 ms uses up the 501 attempts' 5,010 ms.
        SlowCase{"InfoSendsNeverComplete", 0, 5000, 0, 1, 0, 5010},
        SlowCase{"InfoReadsNeverComplete", 0, 0, 5000, 1, 1, 5010},
        // The second offer starts at 5,010 ms, inside the 701 offers' 7,010 ms.
        SlowCase{"OfferSendsNeverComplete", 1, 5000, 0, 2, 0, 1500 + 2 * 5010},
        // Attempts of 30 ms: 167 start within 5,010 ms.
        SlowCase{"InfoReadsFailSlowly", 0, 0, 20, 167, 167, 167 * 30}),
    CaseName());

// A thread held up between a loop's start and its first attempt (a loaded machine) still
// asks the device: each loop's first attempt starts, whatever the clock says by then.
TEST_F(IdentifyTest, EachLoopAsksOnceHoweverLateItsFirstAttempt) {
  // Every read of the clock moves it past either loop's whole time.
  clock.SetQuantum(10000);
  port.SetInputScript([](std::uint64_t, std::span<std::uint8_t> report) {
    std::fill(report.begin() + 1, report.end(), 0);
    report[1] = 1;  // the offer accepted
    report[5] = 0x01;
    report[6] = 0x1F;
    return true;
  });

  EXPECT_TRUE(dialog.IdentifyDevice(1));

  EXPECT_EQ(SentWithOpcode(0xE3), 1u);
  EXPECT_EQ(SentWithOpcode(0xE1), 1u);
}

// A device whose every control transfer takes its time, as a real one's does, and answers
// the version offer, or the information request, at its nth attempt only (offers refused
// before it, information reads failed before it). While each transfer returns within the
// prompt bound the counts alone decide: the time the transfers take costs no attempt.
struct LatencyCase {
  std::string name;
  int mode;
  double transferMs;
  std::uint64_t answeredAt;  // the attempt the device answers
  bool identified;
  std::uint64_t attempts;  // offers (mode 1) or information requests (mode 0) sent
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyAtLatencyTest : public ::testing::TestWithParam<LatencyCase> {
 protected:
  void SetUp() override {
    port.SetInterfaces({{"/dev/torva", kVendor, 1}});
    ASSERT_TRUE(dialog.FindDevice());
    // One thread: nobody to yield to.
    clock.SetYields(false);
  }

  GlobalsGuard globals;
  RecordingWindow window;
  ScriptedHidPort port;
  VirtualClock clock;
  SlowControlPort slowPort{port, clock};
  CUpdateFirmwareDlg dialog{window, slowPort, clock};
};

TEST_P(IdentifyAtLatencyTest, CountsDecideForADeviceThatAnswersPromptly) {
  const LatencyCase& c = GetParam();
  slowPort.SetTransferMs(c.transferMs);
  const bool otaMode = c.mode == 1;
  port.SetInputScript([&](std::uint64_t call, std::span<std::uint8_t> report) {
    std::fill(report.begin() + 1, report.end(), 0);
    if (call < c.answeredAt) return otaMode;  // an offer refused, or a read failed
    report[1] = 1;                            // the offer accepted
    report[5] = 0x01;
    report[6] = 0x1F;
    return true;
  });

  EXPECT_EQ(dialog.IdentifyDevice(c.mode), c.identified);

  std::uint64_t offers = 0, requests = 0;
  for (const Report& sent : port.SentReports()) ++(sent[2] == 0xE3 ? offers : requests);
  EXPECT_EQ(otaMode ? offers : requests, c.attempts);
  EXPECT_EQ(otaMode ? requests : offers, c.identified && otaMode ? 1u : 0u);
}

// At 1 ms and 5 ms a transfer: the device answers well within the count, at its last attempt
// and one past it. Then transfers past the prompt bound, which are charged whole: 50 ms an
// attempt spends the 701 offers' 7,010 ms in 141 of them, and the 501 requests' 5,010 ms in 101.
std::vector<LatencyCase> LatencyCases() {
  std::vector<LatencyCase> cases;
  for (const int mode : {1, 0}) {
    const std::uint64_t count = mode == 1 ? 701 : 501;
    const std::uint64_t early = mode == 1 ? 650 : 480;
    for (const int ms : {1, 5}) {
      for (const std::uint64_t at : {early, count, count + 1}) {
        const std::string name = std::string(mode == 1 ? "Offer" : "Information") +
                                 std::to_string(at) + "At" + std::to_string(ms) + "ms";
        cases.push_back(
            {name, mode, static_cast<double>(ms), at, at <= count, std::min(at, count)});
      }
    }
  }
  cases.push_back({"OffersPastThePromptBound", 1, 20.0, 702, false, 141});
  cases.push_back({"InformationPastThePromptBound", 0, 20.0, 502, false, 101});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TransfersTakeTime, IdentifyAtLatencyTest,
                         ::testing::ValuesIn(LatencyCases()), CaseName());

class IdentifyOnBusTest : public EmulatorDialogTest {
 protected:
  emu::DeviceId PlugAndFind(const emu::DeviceConfig& config) {
    const emu::DeviceId id = bus.Plug(config);
    EXPECT_TRUE(dialog.FindDevice());
    return id;
  }
};

TEST_F(IdentifyOnBusTest, OtaModeDeviceTakesTheOfferThenAnswers) {
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.sVersion = 0x12345;
  config.offersBeforeAccept = 3;
  const emu::DeviceId id = PlugAndFind(config);
  g_mVersion.store(0x0115);

  EXPECT_TRUE(dialog.IdentifyDevice(1));

  EXPECT_EQ(g_sVersion.load(), 0x12345u);
  EXPECT_EQ(g_mVersion.load(), 0x0115u);
  EXPECT_EQ(bus.Device(id).OfferedVersion(), 0x12300u);
  EXPECT_EQ(bus.Device(id).Counters().offers, 4u);
  EXPECT_THAT(bus.Device(id).Violations(), IsEmpty());
}

TEST_F(IdentifyOnBusTest, ApplicationModeDeviceAnswersAtOnce) {
  emu::DeviceConfig config;
  config.mVersion = 0x0203;
  config.sVersion = 0x40506;
  const emu::DeviceId id = PlugAndFind(config);

  EXPECT_TRUE(dialog.IdentifyDevice(0));

  EXPECT_EQ(g_mVersion.load(), 0x0203u);
  EXPECT_EQ(g_sVersion.load(), 0x40506u);
  EXPECT_EQ(bus.Device(id).Counters().offers, 0u);
  EXPECT_EQ(bus.Device(id).Counters().controlReads, 1u);
  EXPECT_LT(clock.ElapsedMs(), 1500.0);
}

TEST_F(IdentifyOnBusTest, RefusedOffersEndInFailureAfterTheFullWait) {
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.faults.neverAcceptOffer = true;
  const emu::DeviceId id = PlugAndFind(config);
  LogCapture log;

  EXPECT_FALSE(dialog.IdentifyDevice(1));

  const emu::Counters counters = bus.Device(id).Counters();
  EXPECT_EQ(counters.offers, 701u);
  EXPECT_EQ(counters.commandFrames, 701u) << "no information request after refused offers";
  EXPECT_GE(clock.ElapsedMs(), 1500.0 + 7010.0);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(IdentifyOnBusTest, ByteSwappedFlashIdFailsAfterOneAnswer) {
  emu::DeviceConfig config;
  config.faults.flashId = 0x1F01;
  const emu::DeviceId id = PlugAndFind(config);

  EXPECT_FALSE(dialog.IdentifyDevice(0));

  EXPECT_EQ(bus.Device(id).Counters().controlReads, 1u);
  EXPECT_EQ(g_mVersion.load(), 0u);
}

TEST_F(IdentifyOnBusTest, DeviceGoneDuringTheOfferFailsAtOnce) {
  emu::DeviceConfig config;
  config.mode = emu::DeviceMode::kOta;
  config.faults.neverAcceptOffer = true;
  // Call 20 is the read after the tenth offer.
  config.faults.unplugAtCall = 20;
  const emu::DeviceId id = PlugAndFind(config);

  EXPECT_FALSE(dialog.IdentifyDevice(1));

  EXPECT_LT(bus.Device(id).Counters().offers, 20u);
  EXPECT_LT(clock.ElapsedMs(), 1500.0 + 200.0);
}

}  // namespace
}  // namespace torva::testing
