/*
 * Presses the Update button with given flags and a given key held, then checks the progress bar
 * and the flags. A press counts when no run is requested yet: it resets the bar, raises the start
 * request and drops a pending stage two.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "DialogHarness.h"

namespace torva {
namespace {

using testing::DialogHarness;
using Op = testing::WindowCall::Op;

struct PressCase {
  const char* name;
  std::uint8_t startBefore;
  std::uint8_t pendingBefore;
  std::uint8_t forceBefore;
  int keyDown;  // 0: no key held
  // Expected afterwards.
  bool barReset;
  std::uint8_t start;
  std::uint8_t pending;
  std::uint8_t force;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PressCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateButtonTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(UpdateButtonTest, RaisesTheRequestAndTakesShiftAsForce) {
  const PressCase& c = GetParam();
  DialogHarness h;
  // A position other than 0 makes a reset visible, and emptying the record afterwards means that a
  // call found later came from the press.
  h.window.SetProgressPos(40);
  h.window.ClearCalls();
  h.dialog.SetStartAndPending(c.startBefore, c.pendingBefore);
  h.dialog.m_bForce.store(c.forceBefore);
  if (c.keyDown != 0) h.window.SetKeyDown(c.keyDown, true);

  h.dialog.OnBnClickedUpdate();

  EXPECT_EQ(h.window.ProgressPos(), c.barReset ? 0 : 40);
  EXPECT_EQ(h.dialog.m_bStartUpdate.load(), c.start);
  EXPECT_EQ(h.dialog.m_bStageTwoPending.load(), c.pending);
  EXPECT_EQ(h.dialog.m_bForce.load(), c.force);
  if (!c.barReset) {
    EXPECT_TRUE(h.window.Calls().empty()) << "an ignored press does nothing";
  }
}

// In the ignored case right shift is held, yet force stays 0, so a press during a requested run
// does not take the key into account. ForceStaysWithoutShift starts with force at 1 and no key and
// ends at 1: a press can set the flag but does not clear it.
INSTANTIATE_TEST_SUITE_P(
    Presses, UpdateButtonTest,
    ::testing::Values(PressCase{"IgnoredWhileARunIsRequested", 1, 1, 0, VK_RSHIFT, false, 1, 1, 0},
                      PressCase{"PlainPress", 0, 0, 0, 0, true, 1, 0, 0},
                      PressCase{"ClearsAPendingStageTwo", 0, 1, 0, 0, true, 1, 0, 0},
                      PressCase{"LeftShiftForces", 0, 0, 0, VK_LSHIFT, true, 1, 0, 1},
                      PressCase{"RightShiftForces", 0, 0, 0, VK_RSHIFT, true, 1, 0, 1},
                      PressCase{"ForceStaysWithoutShift", 0, 0, 1, 0, true, 1, 0, 1},
                      PressCase{"OtherKeysDoNotForce", 0, 0, 0, VK_LCONTROL, true, 1, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace torva
