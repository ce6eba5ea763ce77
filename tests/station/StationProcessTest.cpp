// The window's child program and the close question, on Qt's offscreen platform against a
// stand-in station (fake-station.sh): the arguments it gets, the stops it is sent, and what
// the window says when it dies or cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include "QtTestSupport.h"
#include "ui/station/StationProcess.h"
#include "ui/station/StationWindow.h"

namespace torva::ui::station {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using torva::ui::testing::NextModal;
using torva::ui::testing::ProcessUntil;

class StationProcessTest : public ::testing::Test {
 protected:
  void Start(const char* mode, const QStringList& arguments = {}) {
    qputenv("FAKE_STATION_MODE", mode);
    qputenv("FAKE_STATION_ARGS", ArgsPath().toUtf8());
    process_.Start(QStringLiteral(TORVA_FAKE_STATION), arguments);
  }
  QString ArgsPath() const { return dir_.filePath(QStringLiteral("args")); }
  bool Working() {
    return ProcessUntil([this] { return model_.InFlight() == 1; });
  }
  bool Ended() {
    return ProcessUntil([this] { return !model_.Running() && !process_.Running(); });
  }

  QTemporaryDir dir_;
  StationModel model_{{"1-1"}};
  StationProcess process_{model_};
};

TEST_F(StationProcessTest, EachArgumentArrivesAsItWasGiven) {
  Start("stops", {QStringLiteral("--station"), QStringLiteral("--port=a b; c")});
  ASSERT_TRUE(Working());
  QFile args(ArgsPath());
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(args.readAll(), "--station\n--port=a b; c\n");
  EXPECT_EQ(model_.Tiles()[0].serial, "TLX2-0001");
  process_.StopTo(1);
  ASSERT_TRUE(Ended());
}

// One stop lets the run in flight finish; a second cuts it. The stand-in ends only once it
// has heard as many signals as were asked for: two sent at once would be heard as one.
TEST_F(StationProcessTest, TheFirstStopLetsTheRunFinishAndTheSecondCutsIt) {
  for (const int stops : {1, 2}) {
    StationModel model({"1-1"});
    StationProcess process(model);
    qputenv("FAKE_STATION_MODE", "stops");
    qputenv("FAKE_STATION_STOPS", QByteArray::number(stops));
    qputenv("FAKE_STATION_ARGS", ArgsPath().toUtf8());
    process.Start(QStringLiteral(TORVA_FAKE_STATION), {});
    ASSERT_TRUE(ProcessUntil([&] { return model.InFlight() == 1; }));
    process.StopTo(stops);
    EXPECT_EQ(model.State(), stops == 1 ? StationState::kFinishing : StationState::kInterrupting);
    ASSERT_TRUE(ProcessUntil([&] { return !model.Running(); }));
    EXPECT_EQ(model.State(), StationState::kEnded);
    EXPECT_EQ(model.Tiles()[0].result,
              stops == 1 ? TileResult::kUpdated : TileResult::kInterrupted);
    EXPECT_EQ(process.StopsAsked(), stops);
  }
  qunsetenv("FAKE_STATION_STOPS");
}

TEST_F(StationProcessTest, AStationThatDiesIsSaidToHaveDied) {
  Start("dies");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(model_.State(), StationState::kFailed);
  EXPECT_EQ(model_.StatusText(),
            "torva-update --station was ended by a signal; it said last: about to die");
  EXPECT_EQ(model_.Tiles()[0].result, TileResult::kInterrupted);
}

TEST_F(StationProcessTest, AStationThatCannotStartIsSaidNotToHaveStarted) {
  process_.Start(dir_.filePath(QStringLiteral("no-such-program")), {});
  ASSERT_TRUE(ProcessUntil([this] { return !model_.Running(); }));
  EXPECT_THAT(model_.StatusText(), HasSubstr("torva-update cannot be started: "));
}

// Closing while a run is in flight asks first: keeping on sends nothing; letting it finish
// sends one stop, and the window closes once the station has ended.
TEST_F(StationProcessTest, ClosingWithARunInFlightAsksFirst) {
  Start("stops");
  StationWindow window(model_, process_);
  QObject::connect(&process_, &StationProcess::Changed, &window, &StationWindow::Refresh);
  QObject::connect(&process_, &StationProcess::Ended, &window, &StationWindow::StationEnded);
  window.show();
  ASSERT_TRUE(Working());
  for (const char* answer : {"Keep working", "Let them finish, then close"}) {
    QStringList buttons;
    NextModal box([&](QWidget* widget) {
      auto* message = qobject_cast<QMessageBox*>(widget);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text(), "1 update(s) in flight.");
      for (QAbstractButton* button : message->buttons()) buttons << button->text();
      for (QAbstractButton* button : message->buttons()) {
        if (button->text() == QString::fromUtf8(answer)) button->click();
      }
    });
    window.close();
    EXPECT_TRUE(box.Seen());
    EXPECT_THAT(buttons, ::testing::UnorderedElementsAre("Let them finish, then close",
                                                         "Cut them now", "Keep working"));
    if (std::string(answer) == "Keep working") {
      EXPECT_TRUE(window.isVisible());
      EXPECT_EQ(process_.StopsAsked(), 0);
    }
  }
  EXPECT_EQ(process_.StopsAsked(), 1);
  ASSERT_TRUE(ProcessUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(model_.Tiles()[0].result, TileResult::kUpdated);
}

}  // namespace
}  // namespace torva::ui::station
