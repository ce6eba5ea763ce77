/*
 * Runs the dialog's spin wait on a virtual clock and checks the elapsed time against a lower and
 * an upper bound for each case. The case also sets the tick count the wait starts from, so the
 * 32-bit wrap can be reached at will.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ScriptedHidPort.h"
#include "fakes/VirtualClock.h"

namespace torva {
namespace {

struct SpinCase {
  const char* name;
  std::uint32_t tickBase;
  std::int32_t milliseconds;
  double minElapsedMs;
  double maxElapsedMs;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SpinCase& c, std::ostream* out) {
  *out << c.name;
}

class SpinWaitTest : public ::testing::TestWithParam<SpinCase> {};

TEST_P(SpinWaitTest, WaitsOnTheTickCountAcrossItsWrap) {
  const SpinCase& c = GetParam();
  testing::RecordingWindow window;
  testing::ScriptedHidPort hid;
  testing::VirtualClock clock(0.25);
  clock.SetTickBase(c.tickBase);
  CUpdateFirmwareDlg dialog(window, hid, clock);

  dialog.SpinWait(c.milliseconds);

  EXPECT_GE(clock.ElapsedMs(), c.minElapsedMs);
  EXPECT_LE(clock.ElapsedMs(), c.maxElapsedMs);
  EXPECT_EQ(clock.SleepCount(100), 0u) << "a spin wait never sleeps";
}

// 0xFFFFFFCE is 50 below 2^32, so the tick count wraps to 0 halfway through the 100 ms and ends
// near 50. Comparing the count with start + 100, which wraps to 50, would end that wait at once.
// Zero and negative lengths must end within 1 ms.
INSTANTIATE_TEST_SUITE_P(Waits, SpinWaitTest,
                         ::testing::Values(SpinCase{"Plain", 0, 100, 100, 102},
                                           SpinCase{"AcrossTheWrap", 0xFFFFFFCEu, 100, 100, 102},
                                           SpinCase{"Zero", 1000, 0, 0, 1},
                                           SpinCase{"Negative", 1000, -5, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace torva
