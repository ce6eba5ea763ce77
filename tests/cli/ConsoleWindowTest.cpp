#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "cli/run/ConsoleWindow.h"

namespace torva::cli {
namespace {

class CountingEvents final : public WindowEvents {
 public:
  void OnUpdateEnabled() override { ++enabled; }
  void OnDeviceIdentified(const DeviceIdentity&) override {}
  void OnRunEnded(ExitStatus status) override { endings.push_back(status); }
  int enabled = 0;
  std::vector<ExitStatus> endings;
};

// Writes each report as a line of text, and keeps the progress reports whole.
class RecordingReporter final : public RunReporter {
 public:
  void Started(const RunStart&) override { Add("start"); }
  void FieldChanged(Field field, const std::string& text) override {
    Add(std::to_string(static_cast<int>(field)) + " " + text);
  }
  void DeviceFound(const DeviceReport& device) override {
    Add(std::string("device ") + (device.otaMode ? "ota" : "app"));
  }
  void StageStarted(Stage stage) override { Add("stage " + std::to_string(StageNumber(stage))); }
  void Progress(const ProgressReport& report) override {
    progress.push_back(report);
    Add("progress " + std::to_string(report.position));
  }
  void Message(const std::string& caption, const std::string& text, MessageIcon icon) override {
    Add(caption + ": " + text + " " + std::to_string(static_cast<int>(icon)));
  }
  void Note(const std::string& text) override { Add("note " + text); }
  void Outcome(ExitStatus status) override { Add("outcome " + std::to_string(status)); }

  std::vector<std::string> lines;
  std::vector<ProgressReport> progress;

 private:
  // There is no lock here, so with several threads the vectors stay whole only if the window makes
  // its calls to the reporter one at a time.
  void Add(const std::string& line) { lines.push_back(line); }
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  // The body runs once all members are built, so the events object exists by now although it is
  // declared last.
  ConsoleWindowTest() { window.SetEvents(&events); }

  RecordingReporter reporter;
  UiQueue queue;
  // Has to come after the reporter and the queue, since members are built in the order of their
  // declaration.
  ConsoleWindow window{reporter, queue};
  CountingEvents events;
};

using Lines = std::vector<std::string>;

// The title gives no line, nor does an empty text in an empty field or a repeated "v1". The second
// "carried" is silent as well, because that field was not emptied in between.
TEST_F(ConsoleWindowTest, PrintsAFieldWhenItShowsSomethingNew) {
  window.SetWindowTitle("title");
  window.SetFieldText(IDC_FILE_VERSION, "");
  window.SetFieldText(IDC_FILE_VERSION, "carried");
  window.SetFieldText(IDC_DEVICE, "name");
  window.SetFieldText(IDC_DEVICE_VERSION, "v1");
  window.SetFieldText(IDC_DEVICE_VERSION, "v1");
  window.SetFieldText(IDC_DEVICE_VERSION, "v2");
  // A removal empties the fields; the same texts for the next device are news again.
  window.SetFieldText(IDC_DEVICE_VERSION, "");
  window.SetFieldText(IDC_FILE_VERSION, "carried");
  window.SetFieldText(IDC_DEVICE_VERSION, "v2");
  EXPECT_EQ(reporter.lines, (Lines{"0 carried", "1 name", "2 v1", "2 v2", "2 v2"}));
}

TEST_F(ConsoleWindowTest, PrintsProgressOnlyWhenThePositionMoves) {
  window.SetProgressPos(0);
  window.SetProgressRange(0, 164);
  window.SetProgressStep(1);
  window.StepProgress();
  window.SetProgressPos(1);
  window.SetProgressPos(64);
  // Shrinking the range pulls the position from 64 down to 50, and that counts as a move and is
  // reported.
  window.SetProgressRange(0, 50);
  EXPECT_EQ(window.GetProgressPos(), 50);
  EXPECT_EQ(reporter.lines, (Lines{"progress 1", "progress 64", "progress 50"}));
}

// The box closes the output, so the field, progress, note, device, stage and second box after it
// leave no line. Only the first Finish still writes its outcome, status 1, and the second adds
// nothing. The events are not silenced: both endings arrive.
TEST_F(ConsoleWindowTest, FirstMessageBoxEndsTheOutputButForTheOutcome) {
  window.SetFieldText(IDC_DEVICE, "name");
  window.ShowMessageBox("what happened", "Caption", MB_ICONERROR);
  window.SetFieldText(IDC_DEVICE_VERSION, "later");
  window.SetProgressPos(20);
  window.Note("a note");
  window.DeviceIdentified(DeviceReport{});
  window.StageStarted(UpdateStage::kSocPackage, 100);
  window.ShowMessageBox("second", "Caption", MB_OK);
  // Every run the engine ends reaches the session, which keeps the first.
  window.Finished(RunOutcome::kFailed, "what happened", "");
  window.Finished(RunOutcome::kUpdated, "second", "");
  window.Finish(kExitFailed);
  window.Finish(kExitUpdated);
  EXPECT_EQ(reporter.lines, (Lines{"1 name", "Caption: what happened 1", "outcome 1"}));
  EXPECT_EQ(events.endings, (std::vector<ExitStatus>{kExitFailed, kExitUpdated}));
  // The window still keeps its state for the engine.
  EXPECT_EQ(window.GetProgressPos(), 20);
}

TEST_F(ConsoleWindowTest, ReportsEachTimeTheButtonBecomesEnabled) {
  window.EnableUpdateButton(false);
  window.EnableUpdateButton(true);
  // The button is already enabled, so this call must not count; only a change from disabled to
  // enabled does.
  window.EnableUpdateButton(true);
  EXPECT_EQ(events.enabled, 1);
  window.EnableUpdateButton(false);
  window.EnableUpdateButton(true);
  EXPECT_EQ(events.enabled, 2);
}

TEST_F(ConsoleWindowTest, PressClicksOnlyAnEnabledButtonAndAsksForceJustForTheClick) {
  std::vector<bool> forceAtClick;
  const auto click = [&] { forceAtClick.push_back(window.IsForceRequested()); };
  // The button is still disabled, so the click must not run; that is why the list below holds two
  // entries for three presses.
  EXPECT_FALSE(window.PressUpdate(click, true));
  window.EnableUpdateButton(true);
  EXPECT_TRUE(window.PressUpdate(click, true));
  EXPECT_TRUE(window.PressUpdate(click, false));
  EXPECT_EQ(forceAtClick, (std::vector<bool>{true, false}));
  EXPECT_FALSE(window.IsForceRequested());
  // No key ever reads as held down, Shift included, so a force request can only be seen through
  // IsForceRequested.
  for (const int key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_SPACE}) {
    EXPECT_FALSE(window.IsKeyDown(key));
  }
}

// Either the device name or the device version is enough to count as a device shown. The file
// version is not, since it describes the package and is there without a device.
TEST_F(ConsoleWindowTest, TellsWhetherADeviceIsShown) {
  EXPECT_FALSE(window.ShowsDevice());
  window.SetFieldText(IDC_FILE_VERSION, "carried");
  EXPECT_FALSE(window.ShowsDevice());
  window.SetFieldText(IDC_DEVICE_VERSION, "unknown");
  EXPECT_TRUE(window.ShowsDevice());
  window.SetFieldText(IDC_DEVICE_VERSION, "");
  window.SetFieldText(IDC_DEVICE, "plug out");
  EXPECT_TRUE(window.ShowsDevice());
  window.SetFieldText(IDC_DEVICE, "");
  EXPECT_FALSE(window.ShowsDevice());
}

// The monitor and worker threads call in while the main thread does too; every call must
// land whole (ThreadSanitizer watches the rest).
TEST_F(ConsoleWindowTest, CallsFromSeveralThreadsAreSerialised) {
  // The 4 * 200 = 800 steps stay below 1000, so the upper limit can't hide a step counted wrongly.
  window.SetProgressRange(0, 1000);
  window.SetProgressStep(1);
  constexpr int kThreads = 4;
  constexpr int kStepsEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStepsEach; ++i) {
        window.StepProgress();
        window.SetFieldText(IDC_DEVICE_VERSION, std::to_string(t));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(window.GetProgressPos(), kThreads * kStepsEach);
  // Each step moves the bar by one, so each must give exactly one report; a lost or doubled one
  // changes the count.
  EXPECT_EQ(reporter.progress.size(), static_cast<std::size_t>(kThreads * kStepsEach));
}

TEST_F(ConsoleWindowTest, MessageBoxesReportTheirIcon) {
  const std::pair<unsigned, MessageIcon> cases[] = {
      {MB_OK, MessageIcon::kNone},
      {MB_ICONERROR, MessageIcon::kError},
      {MB_ICONINFORMATION, MessageIcon::kInformation}};
  for (const auto& [type, icon] : cases) {
    RecordingReporter recorder;
    // Each case needs a new window, because the first box ends a window's output.
    ConsoleWindow fresh(recorder, queue);
    fresh.ShowMessageBox("text", "Caption", type);
    EXPECT_EQ(recorder.lines, (Lines{"Caption: text " + std::to_string(static_cast<int>(icon))}));
  }
}

// The engine's bar runs 0..164: one step per page in stage one, then 64..164 while the
// package is served. Each stage's report says how far that stage is, and in bytes.
TEST_F(ConsoleWindowTest, ProgressTellsTheStageAndItsBytes) {
  constexpr auto kMicro = UpdateStage::kMicrocontroller;
  constexpr auto kSoc = UpdateStage::kSocPackage;
  window.StageStarted(kMicro, 32768);
  window.SetProgressRange(0, 164);
  window.SetProgressStep(1);
  for (std::uint64_t page = 1; page <= 16; ++page) {
    window.Progress(kMicro, page * 512, 32768);
    window.StepProgress();
  }
  window.Progress(kMicro, 32768, 32768);
  window.SetProgressPos(64);
  window.StageStarted(kSoc, 1854464);
  window.Progress(kSoc, 1536, 1854464);
  window.Progress(kSoc, 669696, 1854464);
  window.SetProgressPos(100);
  window.SetProgressPos(164);

  ASSERT_EQ(reporter.progress.size(), 19u);
  const ProgressReport& quarter = reporter.progress[15];
  EXPECT_EQ(quarter.stage, UpdateStage::kMicrocontroller);
  EXPECT_EQ(quarter.position, 16);
  EXPECT_EQ(quarter.high, 164);
  EXPECT_DOUBLE_EQ(quarter.stageFraction, 0.25);
  EXPECT_EQ(quarter.bytes, 16u * 512u);
  EXPECT_EQ(quarter.totalBytes, 32768u);
  EXPECT_DOUBLE_EQ(reporter.progress[16].stageFraction, 1.0);
  EXPECT_EQ(reporter.progress[16].bytes, 32768u);

  const ProgressReport& served = reporter.progress[17];
  EXPECT_EQ(served.stage, UpdateStage::kSocPackage);
  EXPECT_DOUBLE_EQ(served.stageFraction, 0.36);
  EXPECT_EQ(served.bytes, 669696u);
  EXPECT_EQ(served.totalBytes, 1854464u);
  EXPECT_DOUBLE_EQ(reporter.progress[18].stageFraction, 1.0);
  // Pieces alone do not report: the bar moving does.
  EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), "stage 2"), 1);
}

TEST_F(ConsoleWindowTest, PostedTasksRunOnTheThreadRunningTheQueueInOrder) {
  std::vector<int> order;
  std::vector<std::thread::id> ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value, because the loop is over by the time the tasks run.
      window.PostToUiThread([&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
    }
  });
  poster.join();
  // The poster has been joined, so all three tasks are waiting; a deadline of now runs them and
  // returns their number without waiting for more.
  EXPECT_EQ(queue.RunUntil(UiQueue::Clock::now()), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace torva::cli
