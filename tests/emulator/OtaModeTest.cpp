#include <gtest/gtest.h>

#include "BusFixture.h"
#include "base/Crc32.h"

namespace torva::emutest {
namespace {

using emu::BadRequest;
using emu::DeviceMode;
using emu::ViolationKind;

constexpr std::uint32_t kNewVersion = 0x12300;

class OtaModeTest : public BusFixture {
 protected:
  emu::DeviceId PlugOta(std::uint32_t pieceSize = emu::kDefaultPieceSize,
                        const emu::Faults& faults = {}) {
    emu::DeviceConfig config;
    config.mode = DeviceMode::kOta;
    // Differs from kNewVersion, so a test can tell from the version alone whether the device took
    // the package.
    config.sVersion = 0x12200;
    config.pieceSize = pieceSize;
    config.faults = faults;
    return PlugAndOpen(config);
  }
  const std::vector<std::uint8_t> package_ = TestPackage(kNewVersion);
};

TEST_F(OtaModeTest, InformationAnswerCarriesTheSVersionLittleEndian) {
  PlugOta();
  const auto answer = host_->Control(Command(CMD_GET_INFO));
  ASSERT_TRUE(answer);
  // The version is in the last four bytes: 00 22 01 00 reads as 0x00012200, the value PlugOta
  // configures.
  const std::vector<std::uint8_t> expected = {0x00, 0xA5, 0xE1, 0x5A, 0x1E, 0x01,
                                              0x1F, 0x00, 0x22, 0x01, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(answer->begin(), answer->begin() + 11), expected);
}

TEST_F(OtaModeTest, OfferIsAcceptedAfterTheConfiguredRefusals) {
  // With 0 refusals the inner loop is skipped and the very first offer must be accepted. Byte 1 of
  // the answer is zero for a refusal and non-zero for an acceptance.
  for (std::uint32_t refusals : {0u, 3u}) {
    emu::DeviceConfig config;
    config.mode = DeviceMode::kOta;
    config.offersBeforeAccept = refusals;
    const auto id = PlugAndOpen(config);
    for (std::uint32_t offer = 0; offer < refusals; ++offer) {
      EXPECT_EQ((*host_->Control(Offer(kNewVersion)))[1], 0)
          << refusals << " refusals, offer " << offer;
    }
    EXPECT_NE((*host_->Control(Offer(kNewVersion)))[1], 0) << refusals << " refusals";
    EXPECT_EQ(bus_.Device(id).OfferedVersion(), kNewVersion);
  }
}

// The pull as a correct host serves it: header first, then every entry in table order, in
// pieces no larger than the piece size, with rising sequence numbers.
TEST_F(OtaModeTest, CorrectHostCompletesTheTransferAndTheDeviceTakesTheNewVersion) {
  // 56 bytes just fill the first answer frame and 57 spill one byte into a second. At 1536 the
  // 3001-byte entry takes two requests, 1536 and 1465 bytes.
  for (std::uint32_t pieceSize : {1536u, 512u, 100u, 56u, 57u}) {
    SCOPED_TRACE(pieceSize);
    const auto id = PlugOta(pieceSize);
    const auto result = host_->Serve(package_);
    ASSERT_EQ(result.completion, std::optional<std::uint8_t>(0));
    auto& device = bus_.Device(id);
    EXPECT_TRUE(device.LastTransfer().Intact());
    EXPECT_EQ(device.LastTransfer().versionCode, kNewVersion);
    EXPECT_EQ(device.SVersion(), kNewVersion);
    EXPECT_TRUE(device.Violations().empty()) << Describe(device.Violations());

    // Regions the device must ask for, in order: header, ota.xml, zephyr.bin, sdfs.bin.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> regions = {{0, 512}};
    // Offsets and sizes come from the package's own table, so the expected requests follow any
    // change to TestPackage's layout.
    for (std::size_t entry = 0; entry < 3; ++entry) {
      regions.emplace_back(GetLe32(package_, 32 + entry * 32 + 16),
                           GetLe32(package_, 32 + entry * 32 + 20));
    }
    std::size_t next = 0;
    for (const auto& [offset, size] : regions) {
      // `next` runs on across regions, since sequence numbers start at 1 and do not restart with a
      // new entry.
      for (std::uint32_t done = 0; done < size; done += pieceSize, ++next) {
        ASSERT_LT(next, result.requests.size());
        const auto& request = result.requests[next];
        EXPECT_EQ(request.offset, offset + done);
        EXPECT_EQ(request.length, std::min(pieceSize, size - done));
        EXPECT_EQ(request.sequence, next + 1);
      }
    }
    // Catches requests beyond the expected ones, which the loop above would not notice.
    EXPECT_EQ(next, result.requests.size());
    const auto counters = device.Counters();
    EXPECT_EQ(counters.piecesAccepted, result.requests.size());
    EXPECT_EQ(counters.dataRequests, result.requests.size());
    EXPECT_EQ(counters.completions, 1u);
  }
}

TEST_F(OtaModeTest, CompletionIsRepeatedToLaterPolls) {
  PlugOta();
  ASSERT_EQ(host_->Serve(package_).completion, std::optional<std::uint8_t>(0));
  const auto again = host_->Control(Command(CMD_OTA_POLL));
  ASSERT_TRUE(again);
  EXPECT_TRUE(HasResponseHeader(*again, CMD_ENTER_OTA));
  EXPECT_EQ((*again)[5], 0);
}

// A poll must go out with everything after its command word cleared; one that carries the
// bytes of an earlier frame is still answered but recorded.
TEST_F(OtaModeTest, PollWithLeftoverBytesIsRecorded) {
  const auto id = PlugOta();
  Report poll = Command(CMD_OTA_POLL);
  poll[64] = 0x5A;
  const auto answer = host_->Control(poll);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(HasResponseHeader(*answer, CMD_OTA_POLL));
  EXPECT_EQ(ViolationKinds(id), std::vector<ViolationKind>{ViolationKind::kUnexpectedFrame});

  // A second device gets the same poll without the stray byte, showing that the byte alone caused
  // the record.
  const auto clean = PlugOta();
  ASSERT_TRUE(host_->Control(Command(CMD_OTA_POLL)));
  EXPECT_TRUE(ViolationKinds(clean).empty());
}

}  // namespace
}  // namespace torva::emutest

namespace torva::emutest {
namespace {

// Spoils one byte of the answer to the `which`th request seen, `times` times over.
ScriptedHost::Tamper CorruptRequest(std::size_t which, int times, std::size_t byte) {
  // The counters are shared pointers because the lambda captures by value and is not mutable;
  // copies of the Tamper also keep counting together.
  auto seen = std::make_shared<std::size_t>(0);
  auto spoiled = std::make_shared<int>(0);
  return [=](const ScriptedHost::Request&, std::vector<Report>& frames) {
    // `seen` goes up on every request, spoiled or not. Requests count from 0, and spoiling hits
    // consecutive ones: which = 1, times = 4 spoils requests 1 to 4.
    if ((*seen)++ < which || *spoiled >= times) return;
    ++*spoiled;
    // `byte` counts over the frames' 64-byte payloads, CRC and sequence included. Byte 20 is frame
    // 0, index 21, which is data byte 12; byte 70 is frame 1, index 7.
    frames[byte / 64][1 + byte % 64] ^= 0x01;
  };
}

TEST_F(OtaModeTest, AWrongByteIsAskedForAgainAndTheRetriedPieceCounts) {
  const auto id = PlugOta();
  const auto result = host_->Serve(package_, CorruptRequest(1, 1, 20));
  ASSERT_EQ(result.completion, std::optional<std::uint8_t>(0));
  ASSERT_GE(result.requests.size(), 3u);
  EXPECT_EQ(result.requests[2].offset, result.requests[1].offset);
  // A retry asks for the same offset under a fresh sequence number, so the host cannot treat the
  // number as a piece index.
  EXPECT_EQ(result.requests[2].sequence, result.requests[1].sequence + 1);
  EXPECT_EQ(ViolationKinds(id), std::vector<ViolationKind>{ViolationKind::kBadCrc});
  EXPECT_EQ(bus_.Device(id).Counters().repeatedRequests, 1u);
  EXPECT_EQ(bus_.Device(id).SVersion(), kNewVersion);
}

TEST_F(OtaModeTest, APieceWrongFourTimesFailsTheTransfer) {
  const auto id = PlugOta();
  // A retry is the next request, so four in a row spoil the first try and all three retries of one
  // piece.
  const auto result = host_->Serve(package_, CorruptRequest(1, 4, 70));
  ASSERT_EQ(result.completion, std::optional<std::uint8_t>(1));
  EXPECT_EQ(bus_.Device(id).Counters().piecesRejected, 4u);
  EXPECT_FALSE(bus_.Device(id).LastTransfer().Intact());
  EXPECT_EQ(bus_.Device(id).SVersion(), 0x12200u);
}

TEST_F(OtaModeTest, AnswerFaultsAreRecordedByKind) {
  struct Case {
    const char* name;
    ScriptedHost::Tamper tamper;
    ViolationKind expected;
  };
  const Case cases[] = {
      {"sequence not echoed", [](const auto&, auto& frames) { frames[0][5] ^= 0x40; },
       ViolationKind::kBadSequence},
      {"answer left out", [](const auto&, auto& frames) { frames.clear(); },
       ViolationKind::kMissingAnswer},
      {"frames missing", [](const auto&, auto& frames) { frames.pop_back(); },
       ViolationKind::kShortAnswer},
      {"padding not zero",
       [](const ScriptedHost::Request& request, auto& frames) {
         // Only a partly filled last frame has padding to spoil. The 150-byte ota.xml sent as one
         // piece leaves (150 - 56) % 64 = 30 data bytes there, so index 64 is padding.
         if (request.length > 56 && (request.length - 56) % 64 != 0) frames.back()[64] = 0xEE;
       },
       ViolationKind::kNonZeroPadding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared rather than captured by value, so the flag can be set from inside the lambda and
    // still holds at the next request.
    auto once = std::make_shared<bool>(false);
    const auto id = PlugOta();
    host_->Serve(package_,
                 [&, once](const ScriptedHost::Request& request, std::vector<Report>& frames) {
                   if (request.offset < 512 || *once)
                     return;  // spoil the first piece after the header
                   *once = true;
                   c.tamper(request, frames);
                 });
    const auto kinds = ViolationKinds(id);
    ASSERT_FALSE(kinds.empty());
    // Only the first violation is compared; the test leaves open whether others follow.
    EXPECT_EQ(kinds.front(), c.expected);
  }
}

TEST_F(OtaModeTest, PackageThatFailsItsOwnChecksEndsWithStatusOne) {
  struct Case {
    const char* name;
    std::size_t byte;
    std::uint32_t entriesOk;
    bool headerOk;
  };
  // Byte 1034 lies in zephyr.bin's data, outside the header sum. Byte 92 is in that entry's CRC
  // field, so both the entry and the header sum fail. Byte 300 is past the table but within the
  // header sum, so all three entries still pass.
  const Case cases[] = {
      {"entry bytes", 1024 + 10, 2, true},
      {"entry checksum in the table", 32 + 32 + 28, 2, false},
      {"header padding", 300, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spoiled = package_;
    spoiled[c.byte] ^= 0x80;
    const auto id = PlugOta();
    ASSERT_EQ(host_->Serve(spoiled).completion, std::optional<std::uint8_t>(1));
    const auto outcome = bus_.Device(id).LastTransfer();
    EXPECT_EQ(outcome.entriesOk, c.entriesOk);
    EXPECT_EQ(outcome.headerCrcOk, c.headerOk);
    EXPECT_FALSE(outcome.Intact());
    EXPECT_EQ(bus_.Device(id).SVersion(), 0x12200u);
    // AnswerFrames takes its CRC over the spoiled bytes, so each answer is correct as a transfer.
    EXPECT_TRUE(bus_.Device(id).Violations().empty()) << "the host served what it was given";
  }
}

TEST_F(OtaModeTest, HeaderTheDeviceCannotFollowEndsTheTransferAtOnce) {
  auto spoiled = package_;
  // Byte 0 is outside the header sum, which starts at byte 12, so the sum still matches and the
  // changed opening bytes are what stops the device.
  spoiled[0] = 'X';
  const auto id = PlugOta();
  const auto result = host_->Serve(spoiled);
  EXPECT_EQ(result.completion, std::optional<std::uint8_t>(1));
  EXPECT_EQ(result.requests.size(), 1u);
  EXPECT_FALSE(bus_.Device(id).LastTransfer().Intact());
}

}  // namespace
}  // namespace torva::emutest
