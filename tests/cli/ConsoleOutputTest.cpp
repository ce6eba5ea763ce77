/*
 * Holds the exact text the console writes for a pipe and for a terminal, using a string stream in
 * place of either. The bar's formatting is also tested by itself, with positions and ranges at and
 * beyond their limits.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ConsoleOutput.h"

namespace torva::cli {
namespace {

TEST(ConsoleOutput, PipeGetsOneLinePerPositionAndBox) {
  std::ostringstream text;
  ConsoleOutput output(text, /*terminal=*/false);
  output.Field("Device", "the name");
  output.Progress(1, 0, 164);
  output.Progress(2, 0, 164);
  // The line break inside the text must come out as a space, or one box would take two lines of a
  // log.
  output.Message("Caption", "first line\nsecond line");
  EXPECT_EQ(text.str(),
            "Device: the name\n"
            "Progress: 1/164\n"
            "Progress: 2/164\n"
            "Caption: first line second line\n");
}

TEST(ConsoleOutput, TerminalRedrawsOneBarAndEndsItBeforeTheNextLine) {
  std::ostringstream text;
  ConsoleOutput output(text, /*terminal=*/true);
  output.Progress(82, 0, 164);
  // A redraw starts with a carriage return and writes no line break, so the next message has to
  // write one first.
  output.Progress(164, 0, 164);
  output.Message("Caption", "text");
  // 82 of 164 is half, which fills 20 of the bar's 40 cells.
  const std::string half = "[" + std::string(20, '#') + std::string(20, ' ') + "]  82/164";
  const std::string full = "[" + std::string(40, '#') + "]  164/164";
  EXPECT_EQ(text.str(), "\rProgress: " + half + "\rProgress: " + full + "\nCaption: text\n");
}

TEST(ConsoleOutput, BarStaysInsideItsBracketsWhateverTheNumbers) {
  const std::string empty = "[" + std::string(10, ' ') + "]";
  const std::string full = "[" + std::string(10, '#') + "]";
  // Twelve characters are the two brackets and the ten cells between them; the numbers after the
  // bar are cut off.
  EXPECT_EQ(FormatProgressBar(0, 0, 164, 10).substr(0, 12), empty);
  EXPECT_EQ(FormatProgressBar(-20, 0, 164, 10).substr(0, 12), empty);
  EXPECT_EQ(FormatProgressBar(400, 0, 164, 10).substr(0, 12), full);
  // Low and high are equal here, so the range is zero and can't be divided by; the bar stays
  // empty.
  EXPECT_EQ(FormatProgressBar(3, 3, 3, 10).substr(0, 12), empty);
}

}  // namespace
}  // namespace torva::cli
