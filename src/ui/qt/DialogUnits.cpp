/*
 * Turns font metrics into dialog base units and scales template rectangles by them into pixels.
 * BaseUnitsOf measures a font for BaseUnitsFromMetrics, and MapDialogRect passes each coordinate
 * through ScaleRounded.
 */
#include "ui/qt/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

namespace torva::ui {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// value * numerator / denominator rounded half away from zero, as dialog layout rounds.
int ScaleRounded(int value, int numerator, int denominator) {
  // The product is taken in 64 bits, so it cannot overflow int before the division.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  // Integer division truncates toward zero, so negatives are rounded as positives and negated.
  // With 215 units and base 6, 1290 + 2 over 4 gives 323.
  const long long rounded =
      product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(rounded);
}

}  // namespace

DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight) {
  // Half the width of 26 letters, rounded: the average over 52 letters.
  return DialogBaseUnits{(alphabetWidth / 26 + 1) / 2, fontHeight};
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return BaseUnitsFromMetrics(metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)),
                              metrics.height());
}

DialogRect MapDialogRect(const DialogRect& units, DialogBaseUnits base) {
  return DialogRect{ScaleRounded(units.x, base.cx, 4), ScaleRounded(units.y, base.cy, 8),
                    ScaleRounded(units.cx, base.cx, 4), ScaleRounded(units.cy, base.cy, 8)};
}

QRect ToQRect(const DialogRect& rect) {
  return QRect(rect.x, rect.y, rect.cx, rect.cy);
}

}  // namespace torva::ui
