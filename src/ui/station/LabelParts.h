#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace torva::ui::station {

// A label of `pixels` high type (bold or not) whose accessible name says which part it is.
QLabel* NamedLabel(const char* accessibleName, int pixels, bool bold, QWidget* parent);
// Shows `text` on `label`, as its accessible description too.
void ShowText(QLabel* label, const QString& text);
// Paints `widget` in these colours, 0xRRGGBB each.
void Paint(QWidget* widget, unsigned background, unsigned text);

}  // namespace torva::ui::station
