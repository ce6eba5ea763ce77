#include "ui/station/TileWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/station/LabelParts.h"
#include "ui/station/StationLook.h"
#include "ui/station/StationTexts.h"
#include "ui/station/TileFace.h"

namespace torva::ui::station {
namespace {

constexpr int kSpacing = 12;
constexpr int kResultPadding = 16;
// The details take the message and a cause of up to two lines, so that every tile's result
// stands the same height whatever its run said.
constexpr int kDetailLines = 3;
// What a run said is shown up to this many characters: a tile stays a tile whatever it said.
constexpr int kLongestDetail = 400;

QString DetailText(const Tile& tile) {
  const QString message = QString::fromStdString(tile.message);
  if (tile.cause.empty() || tile.result != TileResult::kFailed) return message.left(kLongestDetail);
  const QString cause = QString::fromStdString(tile.cause);
  return (message.isEmpty() ? cause : message + QLatin1Char('\n') + cause).left(kLongestDetail);
}

}  // namespace

TileWidget::TileWidget(const QString& place, QWidget* parent)
    : QFrame(parent),
      place_(NamedLabel(kPlaceName, kPlacePixels, true, this)),
      serial_(NamedLabel(kSerialName, kSerialPixels, false, this)),
      stage_(NamedLabel(kStageName, kStagePixels, false, this)),
      bar_(new QProgressBar(this)),
      result_(NamedLabel(kResultName, kResultPixels, true, this)),
      detail_(NamedLabel(kDetailName, kDetailPixels, false, this)) {
  setFrameShape(QFrame::Box);
  setAccessibleName(QString::fromUtf8(kTileName).arg(place));
  ShowText(place_, place);
  serial_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar_->setAccessibleName(QString::fromUtf8(kProgressName));
  bar_->setFixedHeight(kBarPixels);
  bar_->setTextVisible(false);
  result_->setAlignment(Qt::AlignCenter);
  result_->setMargin(kResultPadding);
  result_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  detail_->setWordWrap(true);
  detail_->setMinimumHeight(kDetailLines * detail_->fontMetrics().lineSpacing());
  detail_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  auto* top = new QHBoxLayout;
  top->addWidget(place_);
  top->addWidget(serial_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(kSpacing);
  layout->addLayout(top);
  layout->addWidget(stage_);
  layout->addWidget(bar_);
  layout->addWidget(result_, 1);
  layout->addWidget(detail_);
}

void TileWidget::Show(const Tile& tile) {
  const bool unitSeen = tile.phase != TilePhase::kWaiting;
  ShowText(serial_, !unitSeen     ? QString()
                    : tile.serial ? QString::fromStdString(*tile.serial)
                                  : QString::fromUtf8(kNoSerial));
  ShowText(stage_, QString::fromUtf8(StageText(tile)));
  bar_->setRange(0, tile.range > 0 ? static_cast<int>(tile.range) : 1);
  bar_->setValue(static_cast<int>(tile.position));
  const TileFace face = FaceOf(tile);
  ShowText(result_, QString::fromUtf8(face.word));
  Paint(result_, face.look.background, face.look.text);
  ShowText(detail_, DetailText(tile));
}

}  // namespace torva::ui::station
