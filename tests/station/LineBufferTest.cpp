/*
 * Checks how a stream of bytes, cut at arbitrary points, is turned back into lines. The fixture
 * feeds pieces to one buffer and collects each line it hands out, so a test compares the whole
 * sequence at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/station/LineBuffer.h"

namespace torva::ui::station {
namespace {

using ::testing::ElementsAre;

class LineBufferTest : public ::testing::Test {
 protected:
  void Feed(std::string_view bytes) {
    buffer_.Feed(bytes, [this](std::string_view line) { lines_.emplace_back(line); });
  }
  void Finish() {
    buffer_.Finish([this](std::string_view line) { lines_.emplace_back(line); });
  }

  // The limit of 8 bytes is kept small so that short literals can pass it.
  LineBuffer buffer_{8};
  std::vector<std::string> lines_;
};

TEST_F(LineBufferTest, LinesCutAcrossReadsComeWhole) {
  Feed("ab");
  Feed("c\nde\n\nf");
  Feed("g\n");
  EXPECT_THAT(lines_, ElementsAre("abc", "de", "", "fg"));
}

// A writer that never ends its line costs the window no more than the longest line.
TEST_F(LineBufferTest, AnOverlongLineIsCutAndTheRestOfItDropped) {
  // The first 8 bytes are kept, and everything from the 9 to the line end is dropped over three
  // feeds. The next line must then start afresh, as "ok" shows.
  Feed("12345");
  Feed("6789abc");
  Feed("defgh\nok\n123456789\n");
  EXPECT_THAT(lines_, ElementsAre("12345678", "ok", "12345678"));
}

TEST_F(LineBufferTest, ALastLineWithoutItsEndCountsAtTheClose) {
  Feed("whole\nhalf");
  Finish();
  // A second finish must not hand out "half" again.
  Finish();
  EXPECT_THAT(lines_, ElementsAre("whole", "half"));
}

}  // namespace
}  // namespace torva::ui::station
