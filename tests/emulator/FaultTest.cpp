#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BusFixture.h"

namespace torva::emutest {
namespace {

using emu::BadRequest;
using emu::DeviceMode;
using emu::Faults;
using emu::ViolationKind;

class FaultTest : public BusFixture {};

// Numbered faults over a run of control exchanges: each call is a send then a read.
TEST_F(FaultTest, NumberedCallFaultsHitExactlyTheirCall) {
  struct Case {
    const char* name;
    Faults faults;
    std::vector<bool> exchangesOk;  // four GET_INFO exchanges
    bool attachedAfter;
  };
  // An exchange is two calls. Send 2 belongs to the second exchange and read 3 to the third, but
  // call 4 counts sends and reads together: it is the read of the second exchange, and after the
  // unplug the later ones fail too.
  Faults failSend, failRead, unplug;
  failSend.failSendAt = 2;
  failRead.failReadAt = 3;
  unplug.unplugAtCall = 4;
  const Case cases[] = {
      {"send 2 fails", failSend, {true, false, true, true}, true},
      {"read 3 fails", failRead, {true, true, false, true}, true},
      {"unplug at call 4", unplug, {true, false, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a device of its own, so its numbering starts afresh.
    const auto id = PlugAndOpen(c.faults);
    std::vector<bool> results;
    for (int i = 0; i < 4; ++i)
      results.push_back(host_->Control(Command(CMD_GET_INFO)).has_value());
    EXPECT_EQ(results, c.exchangesOk);
    EXPECT_EQ(bus_.Device(id).Attached(), c.attachedAfter);
  }
}

TEST_F(FaultTest, FaultsCountFromWhenTheyWereSet) {
  const auto id = PlugAndOpen();
  ASSERT_TRUE(host_->Control(Command(CMD_GET_INFO)));
  Faults faults;
  // One send has already gone through, yet number 1 means the next one, because setting the faults
  // restarts the count.
  faults.failSendAt = 1;
  bus_.Device(id).SetFaults(faults);
  EXPECT_FALSE(host_->Control(Command(CMD_GET_INFO)));
  EXPECT_TRUE(host_->Control(Command(CMD_GET_INFO)));
  const auto counters = bus_.Device(id).Counters();
  // The failed send counts as a call but not as a report: three calls, two reports.
  EXPECT_EQ(counters.sendCalls, 3u);
  EXPECT_EQ(counters.outputReports, 2u);
}

TEST_F(FaultTest, SilentStreamReadEndsByTheHostsTimeoutAndTheAnswerComesLate) {
  Faults faults;
  faults.silentReadAt = 1;
  const auto id = PlugAndOpen(faults);
  ASSERT_TRUE(host_->StreamSend(Command(CMD_GET_INFO)));
  Report answer{};
  // The host gives up after 20 ms, but the answer is only late, not lost, and the next read gets
  // it. The device counts one read, as only the successful one delivered a report.
  EXPECT_FALSE(bus_.Read(handle_, answer, 20));
  ASSERT_TRUE(bus_.Read(handle_, answer, 2000));
  EXPECT_TRUE(HasResponseHeader(answer, CMD_GET_INFO));
  EXPECT_EQ(bus_.Device(id).Counters().reads, 1u);
}

TEST_F(FaultTest, SilentControlReadFailsAfterTheControlStall) {
  emu::DeviceConfig config;
  // A control read takes no timeout from the host, so this setting decides how long the silent one
  // lasts before it fails.
  config.controlReadStallMs = 20;
  config.faults.silentReadAt = 1;
  PlugAndOpen(config);
  EXPECT_FALSE(host_->Control(Command(CMD_GET_INFO)));
  EXPECT_TRUE(host_->Control(Command(CMD_GET_INFO)));
}

TEST_F(FaultTest, UnplugEndsAReadThatIsWaiting) {
  Faults faults;
  faults.silentReadAt = 1;
  const auto id = PlugAndOpen(faults);
  std::thread unplugger([&] {
    while (bus_.Device(id).Counters().readCalls == 0) std::this_thread::yield();
    bus_.Unplug(id);
  });
  Report answer{};
  // Without the unplug this would block for a minute. The other thread pulls the device only after
  // the read call has been counted.
  EXPECT_FALSE(bus_.Read(handle_, answer, 60000));
  unplugger.join();
}

TEST_F(FaultTest, WrongFlashIdIsAnsweredInBothModes) {
  Faults faults;
  // The proper id 0x011F with its two bytes swapped, so a host that reads them in the wrong order
  // would take it for the right one.
  faults.flashId = 0x1F01;
  for (DeviceMode mode : {DeviceMode::kApplication, DeviceMode::kOta}) {
    emu::DeviceConfig config;
    config.mode = mode;
    config.faults = faults;
    PlugAndOpen(config);
    const auto answer = host_->Control(Command(CMD_GET_INFO));
    ASSERT_TRUE(answer);
    EXPECT_EQ(GetBe16(*answer, 5), 0x1F01);
  }
}

TEST_F(FaultTest, OfferNeverAccepted) {
  emu::DeviceConfig config;
  config.mode = DeviceMode::kOta;
  config.faults.neverAcceptOffer = true;
  const auto id = PlugAndOpen(config);
  // Byte 1 of the answer stays 0 as long as the offer is not accepted.
  for (int offer = 0; offer < 50; ++offer) ASSERT_EQ((*host_->Control(Offer(0x12300)))[1], 0);
  EXPECT_EQ(bus_.Device(id).Counters().offersAccepted, 0u);
}

TEST_F(FaultTest, IdleAnswersComeBeforeEveryRequest) {
  emu::DeviceConfig config;
  config.mode = DeviceMode::kOta;
  config.faults.idleAnswersBeforeRequest = 3;
  const auto id = PlugAndOpen(config);
  const auto result = host_->Serve(TestPackage(0x12300));
  ASSERT_EQ(result.completion, std::optional<std::uint8_t>(0));
  // Four requests, for example, would bring twelve idle answers. The device's own count must agree
  // with the host's.
  EXPECT_EQ(result.idleAnswers, 3 * result.requests.size());
  EXPECT_EQ(bus_.Device(id).Counters().idleAnswers, result.idleAnswers);
}

TEST_F(FaultTest, BadRequestsComeOnceAfterTheHeaderAndARefusingHostIsFine) {
  const auto package = TestPackage(0x12300);
  const std::uint64_t total = package.size();
  for (BadRequest kind : {BadRequest::kTooLong, BadRequest::kPastEnd, BadRequest::kWrapping}) {
    SCOPED_TRACE(static_cast<int>(kind));
    emu::DeviceConfig config;
    config.mode = DeviceMode::kOta;
    config.faults.badRequest = kind;
    const auto id = PlugAndOpen(config);
    const auto result = host_->Serve(package);
    ASSERT_EQ(result.completion, std::optional<std::uint8_t>(0));
    ASSERT_GE(result.requests.size(), 2u);
    // Request 0 asks for the header, so the bad one comes second.
    const auto& bad = result.requests[1];
    // Added in 64 bits, because a wrapping request would look small in 32: 0xFFFFFF00 + 0x200 is
    // 0x100000100 here, but would shrink to 0x100.
    const std::uint64_t end = std::uint64_t{bad.offset} + bad.length;
    // The kinds differ in the limit they break: a length above 1536, an end past the package from
    // a start within it, or an end that does not fit in 32 bits.
    const bool refusable = kind == BadRequest::kTooLong   ? bad.length > 1536
                           : kind == BadRequest::kPastEnd ? end > total && bad.offset <= total
                                                          : end > 0xFFFFFFFFull;
    EXPECT_TRUE(refusable) << bad.offset << "+" << bad.length;
    EXPECT_EQ(bus_.Device(id).Counters().badRequests, 1u);
    EXPECT_TRUE(bus_.Device(id).Violations().empty()) << Describe(bus_.Device(id).Violations());
  }
}

TEST_F(FaultTest, HostThatAnswersABadRequestIsCaught) {
  emu::DeviceConfig config;
  config.mode = DeviceMode::kOta;
  config.faults.badRequest = BadRequest::kTooLong;
  const auto id = PlugAndOpen(config);
  const auto package = TestPackage(0x12300);
  host_->Serve(package, {}, 1);  // the header
  // Polls by hand, since the point here is to answer the request that a proper host refuses.
  const auto bad = host_->Control(Command(CMD_OTA_POLL));
  ASSERT_TRUE(bad);
  // One byte over the limit of 1536. The length is at byte 13 and the offset at byte 5, both low
  // byte first.
  ASSERT_EQ(GetLe32(*bad, 13), 1537u);
  for (const Report& frame : ScriptedHost::AnswerFrames(package, GetLe32(*bad, 5), 512, 100)) {
    bus_.SetOutputReport(handle_, frame);
  }
  const auto kinds = ViolationKinds(id);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), ViolationKind::kAnsweredBadRequest);
}

TEST_F(FaultTest, FailedCompletionKeepsTheOldVersionThoughThePackageArrivedIntact) {
  emu::DeviceConfig config;
  config.mode = DeviceMode::kOta;
  config.faults.failCompletion = true;
  const auto id = PlugAndOpen(config);
  // Completion 1 reports the failure, where 0 is success. The data arrived whole, so only the
  // completion decides that the version stays.
  ASSERT_EQ(host_->Serve(TestPackage(0x12300)).completion, std::optional<std::uint8_t>(1));
  EXPECT_TRUE(bus_.Device(id).LastTransfer().Intact());
  EXPECT_EQ(bus_.Device(id).SVersion(), 0x12200u);
}

// The send and the read take 15 frames each; the first may begin in a frame already under way.
TEST_F(FaultTest, LatencyMakesEveryReportAndReadTakeItsFrames) {
  Faults faults;
  faults.latencyMs = 15;
  PlugAndOpen(faults);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_->Control(Command(CMD_GET_INFO)));
  // Two waits of 15 ms make 30; one is taken off for the frame that had already begun.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

// A control transfer takes its time, before the device answers, whatever it is asked; the
// stream exchange is not slowed. A change holds from the next transfer on.
TEST_F(FaultTest, ControlTransferTimeSlowsEachControlTransferAlone) {
  using std::chrono::milliseconds;
  emu::DeviceConfig config;
  config.controlTransferMs = 15;
  const auto id = PlugAndOpen(config);
  const auto timed = [](auto exchange) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(exchange());
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_GE(timed([&] { return host_->Control(Command(CMD_GET_INFO)); }), milliseconds(30));
  EXPECT_LT(timed([&] { return host_->Stream(Command(CMD_GET_INFO)); }), milliseconds(15));
  bus_.Device(id).SetControlTransferTime(0);
  EXPECT_LT(timed([&] { return host_->Control(Command(CMD_GET_INFO)); }), milliseconds(15));
}

}  // namespace
}  // namespace torva::emutest

namespace torva::emutest {
namespace {

// A held call has been served; its caller waits until the faults are set again (and then
// hears of success) or the device leaves (and then hears of failure).
TEST_F(FaultTest, HeldCallIsServedAndReturnsOnlyWhenReleased) {
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "released by an unplug" : "released by new faults");
    Faults faults;
    faults.holdAt = 1;
    const auto id = PlugAndOpen(faults);
    std::atomic<bool> sent{false}, returned{false};
    std::thread caller([&] {
      sent = bus_.SetOutputReport(handle_, Command(CMD_GET_INFO));
      returned = true;
    });
    emu::EmulatedDevice& device = bus_.Device(id);
    const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
    while (device.Counters().outputReports == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(device.Counters().answers, 1u) << "served before the hold";
    EXPECT_FALSE(returned);
    if (unplug) {
      bus_.Unplug(id);
    } else {
      device.SetFaults({});
    }
    caller.join();
    EXPECT_EQ(sent, !unplug);
  }
}

// A programming run cut after page 16's erase, and the unit plugged in again in application
// mode: what it does then is the switch's.
TEST_F(FaultTest, UnitWithItsConfigurationPageErasedComesBackAsConfigured) {
  struct Case {
    emu::ErasedConfig erasedConfig;
    DeviceMode modeBack;
    bool informationAnswered;
  };
  const Case cases[] = {
      {emu::ErasedConfig::kApplication, DeviceMode::kApplication, true},
      {emu::ErasedConfig::kOta, DeviceMode::kOta, true},
      {emu::ErasedConfig::kNoVersion, DeviceMode::kApplication, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.erasedConfig));
    emu::DeviceConfig config;
    config.erasedConfig = c.erasedConfig;
    config.place = "1-" + std::to_string(static_cast<int>(c.erasedConfig) + 1);
    const auto id = PlugAndOpen(config);
    ASSERT_TRUE(host_->Control(Command(CMD_GET_INFO)));
    ASSERT_TRUE(host_->Control(PageCommand(CMD_ERASE, 16 * 512, 16)));
    EXPECT_TRUE(bus_.Device(id).ConfigErased());
    bus_.Unplug(id);
    ASSERT_TRUE(bus_.Replug(id, DeviceMode::kApplication));
    EXPECT_EQ(bus_.Device(id).Mode(), c.modeBack);
    OpenDevice(id);
    EXPECT_EQ(
        host_->Control(c.modeBack == DeviceMode::kOta ? Offer(0x12300) : Command(CMD_GET_INFO))
            .has_value(),
        c.informationAnswered);
  }
}

// Once page 16 is written again the unit answers again.
TEST_F(FaultTest, UnitThatLostItsVersionAnswersOnceItsConfigurationPageIsWritten) {
  emu::DeviceConfig config;
  config.erasedConfig = emu::ErasedConfig::kNoVersion;
  const auto id = PlugAndOpen(config);
  ASSERT_TRUE(host_->Control(Command(CMD_GET_INFO)));
  ASSERT_TRUE(host_->Control(PageCommand(CMD_ERASE, 16 * 512, 16)));
  bus_.Unplug(id);
  ASSERT_TRUE(bus_.Replug(id, DeviceMode::kApplication));
  OpenDevice(id);
  EXPECT_FALSE(host_->Control(Command(CMD_GET_INFO)));
  const auto image = TestImage();
  ASSERT_TRUE(host_->Control(PageCommand(CMD_ERASE, 16 * 512, 16)));
  for (std::size_t chunk = 0; chunk < 8; ++chunk)
    ASSERT_TRUE(host_->StreamSend(DataFrame(std::span(image).subspan(16 * 512 + chunk * 64, 64))));
  ASSERT_TRUE(host_->Control(Command(CMD_WRITE_DATA)));
  EXPECT_FALSE(bus_.Device(id).ConfigErased());
  EXPECT_TRUE(host_->Control(Command(CMD_GET_INFO)));
}

}  // namespace
}  // namespace torva::emutest
