// A tile as it stands for each result, and what a screen reader finds of it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include "ui/station/TileWidget.h"

namespace torva::ui::station {
namespace {

// The lookup goes by accessible name rather than object name or text, so it succeeds only for a
// label that has been named for a screen reader; null means no label bears that name.
QLabel* Part(const TileWidget& tile, const char* name) {
  for (QLabel* label : tile.findChildren<QLabel*>()) {
    if (label->accessibleName() == QString::fromUtf8(name)) return label;
  }
  return nullptr;
}

TEST(TileWidget, EachResultStandsInItsWordAndColours) {
  struct Case {
    TilePhase phase;
    TileResult result;
    const char* word;
    unsigned background;
    unsigned text;
  };
  // The second row pairs kWorking with kFailed and expects UPDATING: a result the tile still holds
  // must not show through while it works. The kFree row expects the opposite, its result staying
  // readable.
  const Case cases[] = {
      {TilePhase::kWaiting, TileResult::kNone, "READY", 0xE0E3E6, 0x37474F},
      {TilePhase::kWorking, TileResult::kFailed, "UPDATING", 0x37474F, 0xFFFFFF},
      {TilePhase::kDone, TileResult::kUpdated, "UPDATED", 0x1B7F3B, 0xFFFFFF},
      {TilePhase::kFree, TileResult::kUpToDate, "UP TO DATE", 0x1F5FA8, 0xFFFFFF},
      {TilePhase::kDone, TileResult::kFailed, "FAILED", 0xC62828, 0xFFFFFF},
      {TilePhase::kDone, TileResult::kInterrupted, "INTERRUPTED", 0xF2A900, 0x000000},
  };
  for (const Case& c : cases) {
    TileWidget widget(QStringLiteral("1-2.3"));
    Tile tile;
    tile.place = "1-2.3";
    tile.phase = c.phase;
    tile.result = c.result;
    widget.Show(tile);
    const QLabel* result = Part(widget, "Result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(), c.word);
    EXPECT_EQ(result->accessibleDescription(), c.word);
    // QColor's rgb() puts the alpha in the top byte, so an opaque 0xFFE0E3E6 has to be masked to
    // 0xE0E3E6 before it can equal the table's value.
    EXPECT_EQ(result->palette().color(QPalette::Window).rgb() & 0xFFFFFF, c.background) << c.word;
    EXPECT_EQ(result->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, c.text) << c.word;
  }
}

// A failure shows the message and its cause; the parts carry their names and what they
// show.
TEST(TileWidget, APartsNameSaysWhichAndItsDescriptionWhatItShows) {
  TileWidget widget(QStringLiteral("1-1"));
  Tile tile;
  tile.place = "1-1";
  tile.serial = "TLX2-0001";
  tile.phase = TilePhase::kDone;
  tile.stage = 1;
  tile.position = 5;
  tile.range = 164;
  tile.result = TileResult::kFailed;
  tile.message = "Checksum error!";
  tile.cause = "page 5: wrong checksum";
  widget.Show(tile);
  EXPECT_EQ(widget.accessibleName(), "Port 1-1");
  EXPECT_EQ(Part(widget, "Place")->accessibleDescription(), "1-1");
  EXPECT_EQ(Part(widget, "Serial number")->accessibleDescription(), "TLX2-0001");
  // The stage text follows the phase, not the result: a failed update is done as well.
  EXPECT_EQ(Part(widget, "Stage")->accessibleDescription(), "Done: unplug the unit");
  EXPECT_EQ(Part(widget, "Details")->accessibleDescription(),
            "Checksum error!\npage 5: wrong checksum");
  const auto* bar = widget.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->accessibleName(), "Progress");
  // The bar counts in the tile's own units, not in percent: position 5 of range 164 must give
  // value 5 and maximum 164, not 3 of 100.
  EXPECT_EQ(bar->value(), 5);
  EXPECT_EQ(bar->maximum(), 164);
  // Showing the same widget a second time also proves that Show replaces what the earlier call
  // left, here TLX2-0001.
  tile.serial.reset();
  widget.Show(tile);
  EXPECT_EQ(Part(widget, "Serial number")->accessibleDescription(), "no serial number");
}

}  // namespace
}  // namespace torva::ui::station
