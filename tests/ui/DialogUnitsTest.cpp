#include <gtest/gtest.h>

#include "ui/qt/DialogUnits.h"

namespace torva::ui {
namespace {

struct BaseUnitsCase {
  int alphabetWidth;
  int fontHeight;
  DialogBaseUnits expected;
};

// The average over 52 letters, rounded the way dialog layout rounds it.
TEST(DialogBaseUnits, AverageCharacterWidthIsRoundedFromTheAlphabet) {
  const BaseUnitsCase cases[] = {
      {285, 13, {5, 13}},  // 5.48
      {286, 13, {6, 13}},  // 5.5
      {311, 13, {6, 13}},  // 5.98 (MS Sans Serif 8 pt at 96 dpi)
      {337, 16, {6, 16}},  // 6.48
      {338, 16, {7, 16}},  // 6.5
  };
  for (const BaseUnitsCase& c : cases) {
    const DialogBaseUnits base = BaseUnitsFromMetrics(c.alphabetWidth, c.fontHeight);
    EXPECT_EQ(base.cx, c.expected.cx) << "alphabet width " << c.alphabetWidth;
    EXPECT_EQ(base.cy, c.expected.cy) << "alphabet width " << c.alphabetWidth;
  }
}

struct MapCase {
  DialogRect units;
  DialogBaseUnits base;
  DialogRect expected;
};

TEST(MapDialogRect, ScalesEachCoordinateAndRoundsToTheNearestPixel) {
  const MapCase cases[] = {
      // The main dialog with the classic 6 x 13 base units, and with a larger font.
      {{0, 0, 215, 180}, {6, 13}, {0, 0, 323, 293}},
      {{0, 0, 215, 180}, {8, 16}, {0, 0, 430, 360}},
      // Device version field: halves round away from zero, the rest to the nearest.
      {{93, 43, 104, 14}, {6, 13}, {140, 70, 156, 23}},
      {{93, 43, 104, 14}, {7, 15}, {163, 81, 182, 26}},
      {{-3, -5, 1, 1}, {6, 13}, {-5, -8, 2, 2}},
  };
  for (const MapCase& c : cases) {
    const DialogRect px = MapDialogRect(c.units, c.base);
    EXPECT_EQ(px.x, c.expected.x);
    EXPECT_EQ(px.y, c.expected.y);
    EXPECT_EQ(px.cx, c.expected.cx);
    EXPECT_EQ(px.cy, c.expected.cy);
  }
}

}  // namespace
}  // namespace torva::ui
