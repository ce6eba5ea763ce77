/*
 * Runs a table of short call sequences against a progress bar model and compares its position and
 * range afterwards. Setting a position or a range clamps the position, while stepping beyond the
 * end wraps round.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/ProgressModel.h"

namespace torva {
namespace {

struct Case {
  const char* what;
  std::function<void(ProgressModel&)> act;
  int pos, low, high;
};

TEST(ProgressModel, BehavesLikeTheNativeControl) {
  const Case cases[] = {
      {"untouched: 0..100 at 0", [](ProgressModel&) {}, 0, 0, 100},
      {"default step is 10", [](ProgressModel& p) { p.StepIt(); }, 10, 0, 100},
      {"position above the range is clamped", [](ProgressModel& p) { p.SetPos(164); }, 100, 0, 100},
      {"position below the range is clamped", [](ProgressModel& p) { p.SetPos(-3); }, 0, 0, 100},
      {"a wider range keeps the position",
       [](ProgressModel& p) {
         p.SetPos(90);
         p.SetRange(0, 164);
       },
       90, 0, 164},
      {"a narrower range pulls the position in",
       [](ProgressModel& p) {
         p.SetPos(90);
         p.SetRange(0, 64);
       },
       64, 0, 64},
      {"step one up to the end",
       [](ProgressModel& p) {
         p.SetRange(0, 164);
         p.SetStep(1);
         p.SetPos(163);
         // 163 + 1 lands exactly on the end and stays there; only a step beyond it wraps.
         p.StepIt();
       },
       164, 0, 164},
      {"a step past the end starts over",
       [](ProgressModel& p) {
         p.SetRange(0, 164);
         p.SetPos(160);
         // 160 + 10 is 170, which is 6 past 164, so the position becomes 6.
         p.StepIt();
       },
       6, 0, 164},
      {"an empty range never moves",
       [](ProgressModel& p) {
         // The range pulls the position from 0 up to 5, and with no width to step through it
         // stays.
         p.SetRange(5, 5);
         p.StepIt();
       },
       5, 5, 5},
  };
  for (const auto& c : cases) {
    // A fresh model for each case, so no position or step size carries over.
    ProgressModel progress;
    c.act(progress);
    EXPECT_EQ(progress.Pos(), c.pos) << c.what;
    EXPECT_EQ(progress.Low(), c.low) << c.what;
    EXPECT_EQ(progress.High(), c.high) << c.what;
  }
}

}  // namespace
}  // namespace torva
