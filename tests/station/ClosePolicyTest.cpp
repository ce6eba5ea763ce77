// Closing the window: it never cuts a run in flight without asking, and once asked it closes
// when the station has ended.
#include <gtest/gtest.h>

#include "ui/station/ClosePolicy.h"

namespace torva::ui::station {
namespace {

// A whole arrival line, enough to put one unit in flight at port 1-1.
constexpr char kArrival[] = R"({"event":"arrival","time_ms":1,"place":"1-1","serial":null})";

TEST(ClosePolicy, WhatClosingDoesByTheStationAndTheStopsSent) {
  struct Case {
    bool running;
    bool inFlight;
    int stopsSent;
    CloseStep step;
  };
  // The station's end outweighs everything else: with a run that was in flight and one stop sent,
  // closing is immediate. While it runs, a unit in flight brings a question until two stops are
  // sent; with none in flight, one stop is enough to wait on.
  const Case cases[] = {
      {false, false, 0, CloseStep::kCloseNow},   {false, true, 1, CloseStep::kCloseNow},
      {true, false, 0, CloseStep::kStopAndWait}, {true, true, 0, CloseStep::kAskFinishOrCut},
      {true, true, 1, CloseStep::kAskCutOrWait}, {true, false, 1, CloseStep::kWait},
      {true, true, 2, CloseStep::kWait},
  };
  for (const Case& c : cases) {
    StationModel model({"1-1"});
    if (c.inFlight) model.TakeLine(kArrival);
    if (!c.running) model.Ended(130);
    EXPECT_EQ(StepOnClose(model, c.stopsSent), c.step)
        << c.running << c.inFlight << " stops " << c.stopsSent;
  }
}

// The result is a total, not a number to add: cutting gives 2 whether none or one was sent before,
// so after one stop a single further stop is due.
TEST(ClosePolicy, EachAnswerMeansSoManyStopsInAll) {
  EXPECT_EQ(StopsFor(CloseAnswer::kFinish, 0), 1);
  EXPECT_EQ(StopsFor(CloseAnswer::kCut, 0), 2);
  EXPECT_EQ(StopsFor(CloseAnswer::kCut, 1), 2);
  EXPECT_EQ(StopsFor(CloseAnswer::kKeepWorking, 0), 0);
  EXPECT_EQ(StopsFor(CloseAnswer::kKeepWorking, 1), 1);
}

}  // namespace
}  // namespace torva::ui::station
