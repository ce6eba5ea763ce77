/*
 * Shows the model as three counts, a status line and a grid of tiles, and keeps the window open
 * until the station has ended. Refresh copies the model's present state into the widgets, adding
 * tiles for new ports. A close request reaches closeEvent, which may ask the user, and then Close,
 * which notes it and hands the total of stops to StationProcess. StationEnded closes the window
 * from the event loop, which runs closeEvent once more.
 */
#include "ui/station/StationWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "ui/station/CloseQuestion.h"
#include "ui/station/LabelParts.h"
#include "ui/station/StationLook.h"
#include "ui/station/StationProcess.h"
#include "ui/station/StationTexts.h"
#include "ui/station/TileWidget.h"

namespace torva::ui::station {
namespace {

constexpr int kMargin = 16;
// The longest line of the station the status line quotes.
constexpr int kQuotedLine = 120;

// The text takes the background colour of the matching tile look, so a count and the tiles it
// counts share one colour.
QLabel* CountLabel(const char* name, unsigned colour, QWidget* parent) {
  QLabel* label = NamedLabel(name, kCountsPixels, true, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(colour));
  label->setPalette(palette);
  return label;
}

// Two or three ports side by side; more in a square-ish grid, as wide as it is tall or wider.
int Columns(std::size_t tiles) {
  // Up to three ports share one row; no ports still give 1, because LayTiles divides by this
  // number.
  if (tiles <= 3) return static_cast<int>(std::max<std::size_t>(tiles, 1));
  // Rounding the root up gives 2 columns for 4 tiles, 3 for 5 to 9 and 4 for 10.
  return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles))));
}

QString Count(const char* text, long long count) {
  return QString::fromUtf8(text).arg(count);
}

}  // namespace

StationWindow::StationWindow(const StationModel& model, StationProcess& process, QWidget* parent)
    : QWidget(parent),
      model_(model),
      process_(process),
      updated_(CountLabel(kUpdatedName, kUpdatedLook.background, this)),
      upToDate_(CountLabel(kUpToDateName, kUpToDateLook.background, this)),
      failed_(CountLabel(kFailedName, kFailedLook.background, this)),
      status_(NamedLabel(kStatusName, kStatusPixels, false, this)),
      grid_(new QGridLayout) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  // Nothing needs a key while units are updated; these close the window as its title bar's
  // button does, through the same question.
  for (const QKeySequence::StandardKey key : {QKeySequence::Close, QKeySequence::Quit}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
  status_->setWordWrap(true);
  auto* counts = new QHBoxLayout;
  for (QLabel* label : {updated_, upToDate_, failed_}) counts->addWidget(label, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addLayout(counts);
  layout->addWidget(status_);
  layout->addLayout(grid_, 1);
  Refresh();
}

void StationWindow::Refresh() {
  // The model only ever adds tiles, so a different size means new ports, and after LayTiles index
  // i is the same port in both lists.
  if (tiles_.size() != model_.Tiles().size()) LayTiles();
  for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->Show(model_.Tiles()[i]);
  const SessionCounts& counts = model_.Counts();
  ShowText(updated_, Count(kUpdatedCount, counts.updated));
  ShowText(upToDate_, Count(kUpToDateCount, counts.upToDate));
  ShowText(failed_, Count(kFailedCount, counts.failed));
  ShowText(status_, StatusLine());
  const bool failed = model_.State() == StationState::kFailed;
  Paint(status_, failed ? kFailedLook.background : palette().color(QPalette::Window).rgb(),
        failed ? kFailedLook.text : palette().color(QPalette::WindowText).rgb());
}

// New tiles take their places in the grid in the order the model has them.
void StationWindow::LayTiles() {
  const auto& tiles = model_.Tiles();
  while (tiles_.size() < tiles.size()) {
    tiles_.push_back(new TileWidget(QString::fromStdString(tiles[tiles_.size()].place), this));
  }
  const int columns = Columns(tiles_.size());
  // All tiles are taken out first because a new one can change the number of columns: going from 4
  // tiles to 5 moves the third from row 1, column 0 to row 0, column 2.
  for (TileWidget* tile : tiles_) grid_->removeWidget(tile);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    grid_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
}

QString StationWindow::StatusLine() const {
  QString line = QString::fromStdString(model_.StatusText());
  // The closing text stands in only while the station runs; after that its own last text, or the
  // reason it failed, shows again.
  if (closeRequested_ && model_.Running()) {
    line = QString::fromUtf8(process_.StopsAsked() >= 2 ? kClosingCut
                             : model_.InFlight() > 0    ? kClosingWhenDone
                                                        : kClosingStopped);
  }
  if (model_.UnreadLines() > 0) {
    // The quoted line is put in last, so a %1 inside it is not taken for a marker.
    line +=
        QLatin1Char('\n') + QString::fromUtf8(kUnreadLines)
                                .arg(model_.UnreadLines())
                                .arg(QString::fromStdString(model_.UnreadLine()).left(kQuotedLine));
  }
  return line;
}

void StationWindow::StationEnded() {
  Refresh();
  if (closeRequested_) QTimer::singleShot(0, this, &QWidget::close);
}

void StationWindow::closeEvent(QCloseEvent* event) {
  const CloseStep step = StepOnClose(model_, process_.StopsAsked());
  if (step == CloseStep::kCloseNow) {
    event->accept();
    return;
  }
  // Refused before anything else, since the window has to stay until the station has ended; the
  // steps below only note the request and ask for stops.
  event->ignore();
  switch (step) {
    case CloseStep::kStopAndWait:
      Close(1);
      break;
    case CloseStep::kAskFinishOrCut:
    case CloseStep::kAskCutOrWait: {
      const CloseAnswer answer = AskOnClose(this, step, model_.InFlight());
      if (answer != CloseAnswer::kKeepWorking) Close(StopsFor(answer, process_.StopsAsked()));
      break;
    }
    default:
      // StopTo ignores a total it already has, so this sends no further signal and only notes that
      // the window is to close.
      Close(process_.StopsAsked());
      break;
  }
}

void StationWindow::Close(int stops) {
  closeRequested_ = true;
  process_.StopTo(stops);
  Refresh();
  // The station may have ended while the question was open.
  if (!process_.Running()) QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace torva::ui::station
