#pragma once

#include <QWidget>
#include <vector>

#include "ui/station/StationModel.h"

class QGridLayout;
class QLabel;

namespace torva::ui::station {

class StationProcess;
class TileWidget;

// The station window: the session's counts and the station's state at the top, a tile for
// each port below. It only shows the model; closing goes through the close question while
// runs are in flight, and the window closes once the station has ended.
class StationWindow final : public QWidget {
 public:
  StationWindow(const StationModel& model, StationProcess& process, QWidget* parent = nullptr);

  // Shows the model as it is now.
  void Refresh();
  // The station has ended: the window closes if it was asked to.
  void StationEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Close(int stops);
  void LayTiles();
  QString StatusLine() const;

  const StationModel& model_;
  StationProcess& process_;
  QLabel* updated_;
  QLabel* upToDate_;
  QLabel* failed_;
  QLabel* status_;
  QGridLayout* grid_;
  std::vector<TileWidget*> tiles_;
  bool closeRequested_ = false;
};

}  // namespace torva::ui::station
