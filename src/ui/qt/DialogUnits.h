#pragma once

class QFont;
class QRect;

namespace torva::ui {

// A rectangle in dialog units: a quarter of the font's average character width across,
// an eighth of its height down. Dialog templates give every position and size this way,
// so the dialog grows with its font and the screen's resolution.
struct DialogRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// The font's average character width and height in pixels.
struct DialogBaseUnits {
  int cx = 0;
  int cy = 0;
};

// The base units of a font whose 52 letters "A".."Z" and "a".."z" span `alphabetWidth`
// pixels and whose lines are `fontHeight` pixels high; the average width is rounded.
DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight);
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Converts each coordinate on its own, rounded to the nearest pixel.
DialogRect MapDialogRect(const DialogRect& units, DialogBaseUnits base);
QRect ToQRect(const DialogRect& rect);

}  // namespace torva::ui
