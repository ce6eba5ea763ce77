/*
 * Drives a TextReporter by hand and holds the exact text it writes for a pipe and for a terminal
 * against what is expected. The fixture owns the output stream and a clock that moves only when a
 * test moves it, so rates and times left come out the same on each run. Small helpers turn a page
 * or a bar position into a progress report. A test starts a stage before it reports progress in
 * it, then reads the stream back, whole or split into lines.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/run/TextReporter.h"
#include "console/TextLines.h"

namespace torva::cli {
namespace {

using namespace std::chrono_literals;

// The bar positions of a whole update as the engine moves them: one per page in stage one,
// then from 64 to 164 in stage two.
ProgressReport StageOneAt(int page) {
  // The divisor has to be 64.0, as integer division would give 0 for each page below 64. Page 64
  // gives a fraction of 1.0 and 64 * 512 = 32768 bytes, the stage's total.
  return {UpdateStage::kMicrocontroller, page, 164, page / 64.0, page * 512ull, 32768};
}

ProgressReport StageTwoAt(int position, std::uint64_t bytes) {
  return {UpdateStage::kSocPackage, position, 164, (position - 64) / 100.0, bytes, 1854464};
}

class TextReporterTest : public ::testing::Test {
 protected:
  // Qualified because this member hides the free function of the same name inside the class.
  std::vector<std::string> Lines() const { return cli::Lines(text.str()); }

  std::chrono::steady_clock::time_point now{};
  std::ostringstream text;
  // Reads now afresh at each call, so adding to now moves the reporter's time without any
  // sleeping.
  SteadyNow clock = [this] { return now; };
};

TEST_F(TextReporterTest, PipeGetsFieldsMessagesAndAProgressLineForEachTenthOfAStage) {
  TextReporter reporter(text, /*terminal=*/false, clock);
  reporter.FieldChanged(Field::kDeviceVersion, "M:V1.14  S:V1.22");
  reporter.StageStarted(UpdateStage::kMicrocontroller);
  // A line is due when the fraction reaches a new tenth: page 6 is at 0.094 and stays silent, page
  // 7 at 0.109 is the first printed.
  for (int page = 1; page <= 64; ++page) reporter.Progress(StageOneAt(page));
  reporter.StageStarted(UpdateStage::kSocPackage);
  for (int position = 65; position <= 164; ++position) {
    reporter.Progress(StageTwoAt(position, (position - 64) * 18544ull));
  }
  reporter.Message("Update", "first line\nsecond line", MessageIcon::kInformation);
  reporter.Outcome(kExitUpdated);

  const auto lines = Lines();
  // One field, two stage headings, ten progress lines for each stage and one message make 24;
  // Outcome adds no line.
  ASSERT_EQ(lines.size(), 24u) << text.str();
  EXPECT_EQ(lines[0], "Device version: M:V1.14  S:V1.22");
  EXPECT_EQ(lines[1], "Stage 1 of 2: programming the microcontroller");
  EXPECT_EQ(lines[2], "Progress: 7/164  Microcontroller: page 7 of 64");
  EXPECT_EQ(lines[11], "Progress: 64/164  Microcontroller: page 64 of 64");
  EXPECT_EQ(lines[12], "Stage 2 of 2: serving the SoC package");
  EXPECT_EQ(lines[13], "Progress: 74/164  SoC package: 185 kB of 1.85 MB");
  EXPECT_EQ(lines[22], "Progress: 164/164  SoC package: 1.85 MB of 1.85 MB");
  EXPECT_EQ(lines[23], "Update: first line second line");
}

TEST_F(TextReporterTest, PipeIgnoresMovesBackAndRepeatsWithinATenth) {
  TextReporter reporter(text, /*terminal=*/false, clock);
  reporter.StageStarted(UpdateStage::kSocPackage);
  // 70 is at 0.06, below the first tenth; 74 reaches 0.10 and 84 reaches 0.20. The rest fall back
  // or stay within a tenth already told.
  for (const int position : {70, 74, 75, 74, 70, 66, 84, 83, 84}) {
    reporter.Progress(StageTwoAt(position, 0));
  }
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u) << text.str();
  EXPECT_EQ(lines[1].substr(0, 16), "Progress: 74/164");
  EXPECT_EQ(lines[2].substr(0, 16), "Progress: 84/164");
}

TEST_F(TextReporterTest, TerminalRedrawsOneBarThatNamesTheStageAndShowsThePace) {
  TextReporter reporter(text, /*terminal=*/true, clock);
  reporter.StageStarted(UpdateStage::kMicrocontroller);
  reporter.Progress(StageOneAt(32));
  reporter.StageStarted(UpdateStage::kSocPackage);
  // Too early to tell a rate.
  now += 100ms;
  reporter.Progress(StageTwoAt(65, 21504));
  // Ten seconds into the stage, 500000 bytes make 50.0 kB/s, and the 1354464 still to go take 27 s
  // at that pace.
  now += 9900ms;
  reporter.Progress(StageTwoAt(100, 500000));
  reporter.Progress(StageTwoAt(164, 1854464));
  reporter.Message("Update", "done", MessageIcon::kInformation);

  const std::string half = "[" + std::string(8, '#') + std::string(8, ' ') + "]";
  const std::string empty = "[" + std::string(16, ' ') + "]";
  // Position 100 is 0.36 of the stage; 0.36 * 16 is 5.76, cut down to 5 filled cells.
  const std::string third = "[" + std::string(5, '#') + std::string(11, ' ') + "]";
  const std::string full = "[" + std::string(16, '#') + "]";
  const std::string paced =
      "SoC package     " + third + "  500 kB of 1.85 MB, 50.0 kB/s, 27 s left";
  const std::string last = "SoC package     " + full + "  1.85 MB of 1.85 MB, 185 kB/s, 0 s left";
  EXPECT_EQ(text.str(),
            "Stage 1 of 2: programming the microcontroller\n"
            "\rMicrocontroller " +
                half +
                "  page 32 of 64\n"
                "Stage 2 of 2: serving the SoC package\n"
                "\rSoC package     " +
                empty + "  21.5 kB of 1.85 MB" + "\r" + paced +
                // The shorter redraw blanks out what the longer one left.
                "\r" + last + std::string(paced.size() - last.size(), ' ') + "\nUpdate: done\n");
}

TEST_F(TextReporterTest, LogPlaceIsPrintedOnlyWhenAskedFor) {
  TextReporter reporter(text, /*terminal=*/false, clock);
  reporter.Started(RunStart{std::nullopt});
  EXPECT_EQ(text.str(), "");
  reporter.Started(RunStart{"/state/torva-updater/update.log"});
  reporter.Started(RunStart{""});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Log: /state/torva-updater/update.log");
  // rfind with position 0 can match only at the start, so this checks the line's beginning and
  // leaves its ending open.
  EXPECT_EQ(lines[1].rfind("Log: no directory can be written", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace torva::cli
