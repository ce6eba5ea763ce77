#include "ui/qt/ReadOnlyField.h"

#include <QEvent>
#include <QPalette>

namespace torva::ui {

ReadOnlyField::ReadOnlyField(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  DrawOnDialogFace();
}

void ReadOnlyField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) DrawOnDialogFace();
  QLineEdit::changeEvent(event);
}

// The field's base (what styles fill an edit with) becomes the window colour it inherits.
// Setting the palette raises another palette change, which finds nothing left to do.
void ReadOnlyField::DrawOnDialogFace() {
  QPalette colours = palette();
  bool changed = false;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor face = colours.color(group, QPalette::Window);
    if (colours.color(group, QPalette::Base) == face) continue;
    colours.setColor(group, QPalette::Base, face);
    changed = true;
  }
  if (changed) setPalette(colours);
}

}  // namespace torva::ui
