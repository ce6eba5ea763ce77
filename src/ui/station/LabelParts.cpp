#include "ui/station/LabelParts.h"

#include <QLabel>

namespace torva::ui::station {

QLabel* NamedLabel(const char* accessibleName, int pixels, bool bold, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAccessibleName(QString::fromUtf8(accessibleName));
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

void ShowText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->setAccessibleDescription(text);
}

void Paint(QWidget* widget, unsigned background, unsigned text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(background));
  palette.setColor(QPalette::WindowText, QColor::fromRgb(text));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace torva::ui::station
