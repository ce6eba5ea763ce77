// The answer to one data request: bounds, frame count, the bytes of every frame, progress.
#include <gtest/gtest.h>

#include <vector>

#include "stages/StageFixtures.h"
#include "update/OtaRequest.h"
#include "update/RunPresenter.h"

namespace torva::testing {
namespace {

// Length of the package in the bounds and progress tests, which need no package bytes. It is even,
// so half of it is an exact offset.
constexpr std::uint32_t kCarriedLength = 1854464;

TEST(OtaRequestTest, RequestFieldsAreLittleEndianFromByteFive) {
  // The four bytes of the sequence all differ, so a parser with the wrong byte order would return
  // 0x0D0C0B0A.
  const DataRequest request = ParseDataRequest(DataRequestAnswer(0x0A0B0C0D, 0x1000, 0x600));
  EXPECT_EQ(request.sequence, 0x0A0B0C0Du);
  EXPECT_EQ(request.offset, 0x1000u);
  EXPECT_EQ(request.length, 0x600u);
}

TEST(OtaRequestTest, OnlyRequestsInsideThePackageAndNotTooLongAreServed) {
  struct Case {
    std::uint32_t offset, length;
    bool servable;
  };
  // Both limits are inclusive: 1536 bytes is the longest piece, and a piece may end exactly at the
  // package end, even an empty one that starts there. In the last two rows a 32-bit sum of offset
  // and length lands inside the package, so a check that relied on that sum would accept them.
  const Case cases[] = {
      {0, 0, true},
      {0, 1536, true},
      {0, 1537, false},
      {kCarriedLength - 1, 1, true},
      {kCarriedLength, 0, true},
      {kCarriedLength, 1, false},
      {kCarriedLength - 100, 100, true},
      {kCarriedLength - 100, 101, false},
      {0xFFFFFFFF, 2, false},      // wraps to 1
      {0xFFFFFC00, 0x600, false},  // wraps to 0x200
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsServableRequest({7, c.offset, c.length}, kCarriedLength), c.servable)
        << "offset " << c.offset << " length " << c.length;
  }
}

// The first frame holds 56 bytes and each later one up to 64. For 121 bytes, 65 remain after the
// first frame and need two more, so three in all; an empty piece needs none.
TEST(OtaRequestTest, FrameCountFollowsTheLength) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {1, 1}, {56, 1}, {57, 2}, {120, 2}, {121, 3}, {1535, 25}, {1536, 25}};
  for (const auto& [length, frames] : cases) {
    EXPECT_EQ(AnswerFrameCount(length), frames) << "length " << length;
  }
}

class AnswerFrameTest : public ::testing::Test {
 protected:
  // Frame `index` as the device must receive it, built byte by byte.
  Report Expected(std::uint32_t crc, std::uint32_t sequence, std::uint32_t from,
                  std::uint32_t count, std::size_t pos) const {
    Report report{};
    // Position 9 marks the first frame: byte 0 stays zero, then come four bytes of CRC and four of
    // sequence, leaving 56 of the 65 bytes for data. Later frames start their data at 1 and ignore
    // both values, so callers pass 0.
    if (pos == 9) {
      for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
      for (int i = 0; i < 4; ++i) report[5 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    // Nothing is clamped here: callers must keep from + count within the package and pos + count
    // within the report.
    for (std::uint32_t i = 0; i < count; ++i) report[pos + i] = package[from + i];
    return report;
  }

  Report Build(const DataRequest& request, std::uint32_t crc, std::uint32_t index) const {
    Report out;
    out.fill(0xEE);  // the frame must not keep anything of what the buffer held
    BuildAnswerFrame(out, package, request, crc, index);
    return out;
  }

  std::vector<std::uint8_t> package = PseudoRandomBytes(4096, 3);
};

TEST_F(AnswerFrameTest, FirstFrameCarriesCrcSequenceAndFiftySixBytes) {
  const DataRequest request{0x11223344, 100, 57};
  EXPECT_EQ(Build(request, 0xCAFEBABE, 0), Expected(0xCAFEBABE, 0x11223344, 100, 56, 9));
  // The 57th byte goes alone into the second frame, the rest of it zero.
  EXPECT_EQ(Build(request, 0xCAFEBABE, 1), Expected(0, 0, 156, 1, 1));
}

TEST_F(AnswerFrameTest, ShortPieceStillFillsTheFirstFrameFromThePackage) {
  // The request's length does not limit the first frame: 3 bytes are asked for, yet 56 are copied.
  EXPECT_EQ(Build({1, 0, 3}, 5, 0), Expected(5, 1, 0, 56, 9));
}

TEST_F(AnswerFrameTest, PositionsPastThePackageEndAreZero) {
  // 4093 + 3 is the package end at 4096, so the other 53 data positions must be zero.
  EXPECT_EQ(Build({1, 4093, 3}, 5, 0), Expected(5, 1, 4093, 3, 9));
}

TEST_F(AnswerFrameTest, LaterFramesCarrySixtyFourBytesAndTheLastOnlyWhatIsLeft) {
  const DataRequest full{9, 512, 1536};
  // Frame n starts at offset + 56 + (n - 1) * 64, here 512 + 56 = 568. Frame 24 has 1536 - 56 - 23
  // * 64 = 8 bytes left.
  EXPECT_EQ(Build(full, 0, 1), Expected(0, 0, 568, 64, 1));
  EXPECT_EQ(Build(full, 0, 23), Expected(0, 0, 568 + 22 * 64, 64, 1));
  EXPECT_EQ(Build(full, 0, 24), Expected(0, 0, 568 + 23 * 64, 8, 1));
  // A remainder of exactly 64 must give a full last frame, not an empty one.
  EXPECT_EQ(Build({9, 0, 120}, 0, 1), Expected(0, 0, 56, 64, 1));
}

TEST(OtaProgressTest, DividesThenMultipliesAndTruncates) {
  struct Case {
    std::uint32_t offset, length;
    int position;
  };
  // The position is 64 plus the truncated percentage, so it continues from where stage one leaves
  // the bar. One byte before the end, 99.99 truncates to 99 and gives 163; 164 needs the whole
  // length.
  const Case cases[] = {
      {0, kCarriedLength, 64},
      {kCarriedLength / 2, kCarriedLength, 114},
      {kCarriedLength - 1, kCarriedLength, 163},
      {kCarriedLength, kCarriedLength, 164},
      // 29 / 100 * 100.0 is 28.999999999999996 in double precision, not 29.
      {29, 100, 92},
      {2, 3, 130},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferProgress(c.offset, c.length), c.position) << c.offset << " of " << c.length;
  }
}

}  // namespace
}  // namespace torva::testing
