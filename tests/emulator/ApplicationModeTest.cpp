#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "BusFixture.h"
#include "base/Crc32.h"

namespace torva::emutest {
namespace {

using emu::DeviceMode;
using emu::ViolationKind;

class ApplicationModeTest : public BusFixture {};

emu::Faults FaultOnPage(std::uint32_t page) {
  emu::Faults faults;
  faults.checksumMismatchPage = page;
  return faults;
}

TEST_F(ApplicationModeTest, InformationAnswerCarriesFlashIdAndBothVersions) {
  PlugAndOpen();
  const auto answer = host_->Control(Command(CMD_GET_INFO));
  ASSERT_TRUE(answer);
  // Bytes 5 and 6 hold the flash id 0x011F and bytes 7 and 8 the M version 0x0114, both high byte
  // first. The S version is low byte first from byte 13: 00 22 01 00 is 0x12200.
  const std::vector<std::uint8_t> expected = {0x00, 0xA5, 0xE1, 0x5A, 0x1E, 0x01, 0x1F, 0x01, 0x14,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x01, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(answer->begin(), answer->begin() + 17), expected);
}

TEST_F(ApplicationModeTest, ControlCommandsQueueNothingForStreamReads) {
  const auto id = PlugAndOpen();
  ASSERT_TRUE(host_->Control(Command(CMD_GET_INFO)));
  Report report{};
  // The control answer must not be queued for stream reads as well, or the next stream exchange
  // would pick up a stale report. A timeout of 0 only looks at what is already there.
  EXPECT_FALSE(bus_.Read(handle_, report, 0));
  EXPECT_EQ(bus_.Device(id).Counters().answers, 1u);
}

// The whole of stage one as the updater runs it: every page verifies, the device takes the
// new M version, leaves and comes back in OTA mode under another path.
TEST_F(ApplicationModeTest, FullProgrammingRunVerifiesEveryPageAndHandsOver) {
  const auto id = PlugAndOpen();
  const std::string appPath = bus_.Device(id).Path();
  std::atomic<int> removals = 0;
  bus_.WatchRemovals([&] { ++removals; });
  const auto image = TestImage();
  std::vector<std::uint32_t> checksums;

  ASSERT_TRUE(host_->ProgramImage(image, &checksums));

  ASSERT_EQ(checksums.size(), 64u);
  for (std::size_t visit = 0; visit < 64; ++visit) {
    const std::size_t page = visit < 63 ? (visit < 16 ? visit : visit + 1) : 16;
    EXPECT_EQ(checksums[visit], Crc32(std::span(image).subspan(page * 512, 512)))
        << "page " << page;
  }
  auto& device = bus_.Device(id);
  EXPECT_EQ(device.Flash(), image);
  EXPECT_EQ(device.MVersion(), 0x0115);
  EXPECT_EQ(device.Violations().size(), 0u) << Describe(device.Violations());
  const auto counters = device.Counters();
  EXPECT_EQ(counters.outputReports, 716u);
  EXPECT_EQ(counters.dataFrames, 520u);
  EXPECT_EQ(counters.reads, 195u);
  EXPECT_EQ(counters.answers, 195u);
  EXPECT_EQ(counters.pagesCommitted, 64u);
  ASSERT_TRUE(bus_.WaitUntilAttached(id, DeviceMode::kOta, kHangGuard));
  EXPECT_NE(device.Path(), appPath);
  EXPECT_EQ(device.ProductId(), emu::kOtaProductId);
  EXPECT_EQ(bus_.Open(appPath), kInvalidHandle);
  EXPECT_FALSE(host_->Control(Command(CMD_GET_INFO)));
  bus_.WatchRemovals({});
  EXPECT_EQ(removals.load(), 1);
}

TEST_F(ApplicationModeTest, ChecksumAnswerOfTheFaultyPageIsWrongAndTheVersionStays) {
  const auto id = PlugAndOpen(FaultOnPage(5));
  const auto image = TestImage();
  std::vector<std::uint32_t> checksums;
  ASSERT_TRUE(host_->ProgramImage(image, &checksums));
  EXPECT_NE(checksums[5], Crc32(std::span(image).subspan(5 * 512, 512)));
  EXPECT_EQ(checksums[4], Crc32(std::span(image).subspan(4 * 512, 512)));
  EXPECT_EQ(bus_.Device(id).MVersion(), 0x0114);
}

// Small programming sequences that each get one thing wrong.
struct BadSequence {
  const char* name;
  std::function<void(ScriptedHost&, std::span<const std::uint8_t>)> run;
  ViolationKind expected;
};

// Page and address are separate so that a sequence can make them disagree; a correct address is
// page * 512.
void ErasePage(ScriptedHost& host, std::uint32_t page, std::uint32_t address) {
  host.Stream(PageCommand(CMD_ERASE, address, static_cast<std::uint8_t>(page)));
}

// A full page is 8 chunks of 64 bytes. A smaller count leaves the page short on purpose.
void SendChunks(ScriptedHost& host, std::span<const std::uint8_t> image, std::uint32_t page,
                int count) {
  for (int chunk = 0; chunk < count; ++chunk) {
    host.StreamSend(
        DataFrame(image.subspan(page * 512 + static_cast<std::uint32_t>(chunk) * 64, 64)));
  }
}

// Sequences that need page 0 first erase and fill page 16 without a commit, as a proper run does,
// so that the intended mistake is the first violation. In the first entry 0x2200 is the address of
// page 17, not 16.
const BadSequence kBadSequences[] = {
    {"AddressOfAnotherPage", [](ScriptedHost& h, auto) { ErasePage(h, 16, 0x2200); },
     ViolationKind::kWrongAddress},
    {"PagePastTheFlash", [](ScriptedHost& h, auto) { ErasePage(h, 64, 64 * 512); },
     ViolationKind::kWrongAddress},
    {"SevenChunks",
     [](ScriptedHost& h, auto image) {
       ErasePage(h, 16, 0x2000);
       SendChunks(h, image, 16, 8);
       ErasePage(h, 0, 0);
       SendChunks(h, image, 0, 7);
       // Only 448 of 512 bytes have arrived, so the device takes this command as data; it is sent
       // without waiting for an answer.
       h.StreamSend(Command(CMD_WRITE_DATA));
     },
     ViolationKind::kWrongChunkCount},
    {"PageOutOfOrder", [](ScriptedHost& h, auto) { ErasePage(h, 3, 3 * 512); },
     ViolationKind::kPageOrder},
    {"PageLeftUncommitted",
     [](ScriptedHost& h, auto image) {
       ErasePage(h, 16, 0x2000);
       SendChunks(h, image, 16, 8);
       ErasePage(h, 0, 0);
       SendChunks(h, image, 0, 8);
       ErasePage(h, 1, 512);
     },
     ViolationKind::kMissingCommit},
    {"ChecksumOfAnotherPage",
     [](ScriptedHost& h, auto image) {
       ErasePage(h, 16, 0x2000);
       SendChunks(h, image, 16, 8);
       ErasePage(h, 0, 0);
       SendChunks(h, image, 0, 8);
       h.Stream(Command(CMD_WRITE_DATA));
       // Page 0 was just committed, but the checksum is asked for page 1 at address 512.
       h.Stream(PageCommand(CMD_WRITE_FLASH, 512, 1));
     },
     ViolationKind::kWrongAddress},
    {"ConfigPageCommittedOnItsFirstVisit",
     [](ScriptedHost& h, auto image) {
       ErasePage(h, 16, 0x2000);
       SendChunks(h, image, 16, 8);
       h.Stream(Command(CMD_WRITE_DATA));
     },
     ViolationKind::kUnexpectedFrame},
    {"CommitWithoutErase", [](ScriptedHost& h, auto) { h.Stream(Command(CMD_WRITE_DATA)); },
     ViolationKind::kUnexpectedFrame},
    {"DataWithoutErase", [](ScriptedHost& h, auto image) { SendChunks(h, image, 0, 1); },
     ViolationKind::kUnexpectedFrame},
    {"PollInApplicationMode", [](ScriptedHost& h, auto) { h.Stream(Command(CMD_OTA_POLL), false); },
     ViolationKind::kUnexpectedFrame},
};

class BadProgrammingTest : public BusFixture, public ::testing::WithParamInterface<BadSequence> {};

TEST_P(BadProgrammingTest, IsRecordedAsAViolation) {
  const auto id = PlugAndOpen();
  ASSERT_TRUE(host_->Stream(Command(CMD_GET_INFO)));
  GetParam().run(*host_, TestImage());
  const auto kinds = ViolationKinds(id);
  ASSERT_FALSE(kinds.empty());
  // Only the first violation is compared, because one mistake can put the device out of step and
  // bring further ones.
  EXPECT_EQ(kinds.front(), GetParam().expected) << Describe(bus_.Device(id).Violations());
}

INSTANTIATE_TEST_SUITE_P(Sequences, BadProgrammingTest, ::testing::ValuesIn(kBadSequences),
                         [](const auto& param) { return std::string(param.param.name); });

// A microcontroller that has not committed its new firmware: every page checks out, and the
// version it reports afterwards is still the old one.
TEST_F(ApplicationModeTest, KeepVersionFaultLeavesTheOldVersionAfterAWholeRun) {
  emu::Faults faults;
  faults.keepMVersion = true;
  const auto id = PlugAndOpen(faults);
  const auto image = TestImage();
  ASSERT_TRUE(host_->Stream(Command(CMD_GET_INFO)));
  ASSERT_TRUE(host_->ProgramImage(image));
  EXPECT_EQ(bus_.Device(id).MVersion(), 0x0114);
  const auto flash = bus_.Device(id).Flash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
}

TEST_F(ApplicationModeTest, OnlyAWholeCleanRunTakesTheNewVersion) {
  const auto image = TestImage();
  const auto faulty = PlugAndOpen();
  ASSERT_TRUE(host_->Stream(Command(CMD_GET_INFO)));
  ErasePage(*host_, 16, 0x2000);
  SendChunks(*host_, image, 16, 8);
  ErasePage(*host_, 0, 0);
  SendChunks(*host_, image, 0, 7);
  host_->StreamSend(Command(CMD_WRITE_DATA));  // taken as the eighth chunk
  EXPECT_EQ(bus_.Device(faulty).MVersion(), 0x0114);

  // A run that slipped is forgotten once the next run starts with its version read.
  const auto retried = PlugAndOpen();
  ASSERT_TRUE(host_->Stream(Command(CMD_GET_INFO)));
  // Starting with page 5 breaks the page order, so this run is spoilt although its data and commit
  // are complete.
  ErasePage(*host_, 5, 5 * 512);
  SendChunks(*host_, image, 5, 8);
  ASSERT_TRUE(host_->Stream(Command(CMD_WRITE_DATA)));
  ASSERT_TRUE(host_->ProgramImage(image));
  EXPECT_EQ(bus_.Device(retried).MVersion(), 0x0115);
}

}  // namespace
}  // namespace torva::emutest
