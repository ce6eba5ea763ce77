/*
 * Checks which frame a report is given and when that frame ends, by passing FrameSlots made-up
 * request times and comparing the ends it returns, so nothing here sleeps or reads a clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "emulator/FrameClock.h"

namespace torva::emutest {
namespace {

using emu::FrameSlots;
using std::chrono::microseconds;

// Times in microseconds from the start of the grid.
std::vector<long> Deadlines(const std::vector<long>& askedAt, std::uint32_t frames) {
  const FrameSlots::Time epoch{};
  // One object serves the whole list, because a slot depends on the one taken before it as well as
  // on the time asked.
  FrameSlots slots;
  std::vector<long> ends;
  for (long at : askedAt) {
    const auto end = slots.Take(epoch, epoch + microseconds(at), frames);
    ends.push_back(
        static_cast<long>(std::chrono::duration_cast<microseconds>(end - epoch).count()));
  }
  return ends;
}

TEST(FrameClockTest, EachReportTakesTheDevicesNextFrameOnTheGrid) {
  struct Case {
    const char* name;
    std::vector<long> askedAt;
    std::uint32_t frames;
    std::vector<long> ends;
  };
  // An end is the later of the previous end and the start of the frame asked in, plus 1000 us per
  // frame: 15050 after an end of 15000 gives 15000 + 15 * 1000 = 30000.
  const Case cases[] = {
      {"a report asked mid-frame ends with that frame", {5300}, 1, {6000}},
      {"back to back, each asked just after the last ended",
       {300, 1060, 2060, 3060},
       1,
       {1000, 2000, 3000, 4000}},
      {"two asked in one frame: the second takes the next frame", {300, 400}, 1, {1000, 2000}},
      {"a 1 ms pause between reports: one frame each plus the pause",
       {0, 2070, 4070},
       1,
       {1000, 3000, 5000}},
      {"a report that misses its frame waits for the next", {0, 2200}, 1, {1000, 3000}},
      {"several frames to a report", {0, 15050}, 15, {15000, 30000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Deadlines(c.askedAt, c.frames), c.ends);
  }
}

// Sleep overshoot and host time up to almost a frame do not add up over a long transfer.
TEST(FrameClockTest, LateWakeUpsWithinAFrameNeverDrift) {
  std::vector<long> askedAt{0};
  // Each request comes 10 us before its frame closes; report 9999, asked at 9999990, must still
  // end at 10000000.
  for (long report = 1; report < 10000; ++report) askedAt.push_back(report * 1000 + 990);
  const std::vector<long> ends = Deadlines(askedAt, 1);
  EXPECT_EQ(ends.front(), 1000);
  EXPECT_EQ(ends.back(), 10000L * 1000) << "ten thousand reports, one frame each";
}

}  // namespace
}  // namespace torva::emutest
