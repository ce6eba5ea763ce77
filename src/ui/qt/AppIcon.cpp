/*
 * Paints the application icon in code: a rounded gradient tile, a chip with pins on it, and an
 * arrow on the chip. The order counts, since each shape covers what lies beneath. The tile scales
 * with kAppIconSide, while the chip and the arrow have fixed coordinates.
 */
#include "ui/qt/AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace torva::ui {
namespace {

const QColor kTileTop(0x2F, 0x7B, 0xD6);
const QColor kTileBottom(0x12, 0x3C, 0x78);
const QColor kChip(0xF4, 0xF7, 0xFB);
const QColor kArrow(0x1B, 0x5F, 0xB5);

void DrawTile(QPainter& painter) {
  QLinearGradient gradient(0, 0, 0, kAppIconSide);
  gradient.setColorAt(0, kTileTop);
  gradient.setColorAt(1, kTileBottom);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(1, 1, kAppIconSide - 2, kAppIconSide - 2), 9, 9);
}

void DrawChip(QPainter& painter) {
  const QRectF body(12, 12, 24, 24);
  painter.setPen(QPen(kChip, 2.0, Qt::SolidLine, Qt::RoundCap));
  for (int pin = 0; pin < 4; ++pin) {
    // Puts the pins at 16, 21.33, 26.66 and 31.99, within the body's span of 12 to 36. Each is 5
    // long and ends at the body's edge.
    const qreal offset = 16 + pin * 5.33;
    painter.drawLine(QPointF(7, offset), QPointF(12, offset));
    painter.drawLine(QPointF(36, offset), QPointF(41, offset));
    painter.drawLine(QPointF(offset, 7), QPointF(offset, 12));
    painter.drawLine(QPointF(offset, 36), QPointF(offset, 41));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(kChip);
  painter.drawRoundedRect(body, 3, 3);
}

void DrawArrow(QPainter& painter) {
  // The y axis runs downwards, so the tip at (24, 15) points up; the head is 16 wide and the shaft
  // 6.
  const QPolygonF head({QPointF(24, 15), QPointF(32, 24), QPointF(27, 24), QPointF(27, 32),
                        QPointF(21, 32), QPointF(21, 24), QPointF(16, 24)});
  painter.setPen(Qt::NoPen);
  painter.setBrush(kArrow);
  painter.drawPolygon(head);
}

}  // namespace

QImage DrawAppIcon() {
  QImage image(kAppIconSide, kAppIconSide, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this the corners outside the tile would show them.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawTile(painter);
  DrawChip(painter);
  DrawArrow(painter);
  // Ends painting while the image is still in place, before it is returned.
  painter.end();
  return image;
}

QIcon AppIcon() {
  // QPixmap needs the GUI application object to exist first.
  return QIcon(QPixmap::fromImage(DrawAppIcon()));
}

}  // namespace torva::ui
