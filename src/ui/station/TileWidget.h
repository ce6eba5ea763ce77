#pragma once

#include <QFrame>

#include "ui/station/Tile.h"

class QLabel;
class QProgressBar;

namespace torva::ui::station {

// One port's tile: the place and the unit's serial number, the stage and its bar, the result
// in large type on its colour, and what the run said (with the cause of a failure). Each
// part carries its accessible name; what it shows is its accessible description too, so a
// screen reader reads "Serial number, TLX2-0001".
class TileWidget final : public QFrame {
 public:
  explicit TileWidget(const QString& place, QWidget* parent = nullptr);

  void Show(const Tile& tile);

 private:
  QLabel* place_;
  QLabel* serial_;
  QLabel* stage_;
  QProgressBar* bar_;
  QLabel* result_;
  QLabel* detail_;
};

}  // namespace torva::ui::station
