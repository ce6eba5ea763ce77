/*
 * Fixes the wording and rounding of the console's progress text: sizes, rates and time left, the
 * bar's cells, and the detail line built from a report and an optional pace.
 */
#include <gtest/gtest.h>

#include "cli/run/ProgressText.h"

namespace torva::cli {
namespace {

TEST(ProgressText, SizesRatesAndTimesReadAtAGlance) {
  // Units step by 1000, not 1024, with three significant digits: 21504 gives 21.5 kB.
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0 B"},         {999, "999 B"},       {1000, "1.00 kB"},    {21504, "21.5 kB"},
      {669696, "670 kB"}, {1000000, "1.00 MB"}, {1854464, "1.85 MB"}, {32768, "32.8 kB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
  EXPECT_EQ(FormatRate(42400.0), "42.4 kB/s");
  EXPECT_EQ(FormatRate(-5.0), "0 B/s");
  const std::pair<double, const char*> times[] = {
      {0.0, "0 s left"},   {0.4, "0 s left"},   {44.6, "45 s left"},
      {59.4, "59 s left"}, {65.0, "1:05 left"}, {3600.0, "60:00 left"},
  };
  for (const auto& [seconds, text] : times) EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
}

TEST(ProgressText, BarStaysInsideItsWidthWhateverTheFraction) {
  EXPECT_EQ(BarCells(0.0, 10), std::string(10, ' '));
  EXPECT_EQ(BarCells(0.5, 10), std::string(5, '#') + std::string(5, ' '));
  EXPECT_EQ(BarCells(1.0, 10), std::string(10, '#'));
  EXPECT_EQ(BarCells(-2.0, 10), std::string(10, ' '));
  EXPECT_EQ(BarCells(7.0, 10), std::string(10, '#'));
  // NaN is neither below 0 nor above 1, so range checks alone would let it through; here it draws
  // an empty bar.
  EXPECT_EQ(BarCells(std::numeric_limits<double>::quiet_NaN(), 10), std::string(10, ' '));
}

TEST(ProgressText, DetailNamesPagesOrBytesAndThePaceWhenKnown) {
  ProgressReport stageOne{UpdateStage::kMicrocontroller, 26, 164, 26 / 64.0, 26 * 512, 32768};
  EXPECT_EQ(ProgressDetail(stageOne, std::nullopt), "page 26 of 64");
  ProgressReport stageTwo{UpdateStage::kSocPackage, 100, 164, 0.36, 669696, 1854464};
  EXPECT_EQ(ProgressDetail(stageTwo, std::nullopt), "670 kB of 1.85 MB");
  // The time is the pace's own 7.4, rounded: the bytes left over the rate, 1184768 / 152000, would
  // be 7.8 and read 8 s.
  EXPECT_EQ(ProgressDetail(stageTwo, TransferPace{152000.0, 7.4}),
            "670 kB of 1.85 MB, 152 kB/s, 7 s left");
  EXPECT_EQ(ProgressDetail(ProgressReport{}, std::nullopt), "");
}

}  // namespace
}  // namespace torva::cli
