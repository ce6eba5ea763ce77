#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "cli/ConsoleWindow.h"

namespace torva::cli {
namespace {

class CountingEvents final : public WindowEvents {
 public:
  void OnUpdateEnabled() override { ++enabled; }
  void OnMessageBox(const std::string& text) override { boxes.push_back(text); }
  int enabled = 0;
  std::vector<std::string> boxes;
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  ConsoleWindowTest() { window.SetEvents(&events); }

  std::ostringstream text;
  ConsoleOutput output{text, /*terminal=*/false};
  UiQueue queue;
  ConsoleWindow window{output, queue};
  CountingEvents events;
};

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
  EXPECT_EQ(text.str(),
            "File version: carried\n"
            "Device: name\n"
            "Device version: v1\n"
            "Device version: v2\n"
            "Device version: v2\n");
}

TEST_F(ConsoleWindowTest, PrintsProgressOnlyWhenThePositionMoves) {
  window.SetProgressPos(0);
  window.SetProgressRange(0, 164);
  window.SetProgressStep(1);
  window.StepProgress();
  window.SetProgressPos(1);
  window.SetProgressPos(64);
  window.SetProgressRange(0, 50);
  EXPECT_EQ(window.GetProgressPos(), 50);
  EXPECT_EQ(text.str(), "Progress: 1/164\nProgress: 64/164\nProgress: 50/50\n");
}

TEST_F(ConsoleWindowTest, FirstMessageBoxEndsTheOutputAndIsReported) {
  window.SetFieldText(IDC_DEVICE, "name");
  window.ShowMessageBox("what happened", "Caption", MB_ICONERROR);
  window.SetFieldText(IDC_DEVICE_VERSION, "later");
  window.SetProgressPos(20);
  window.Note("a note");
  window.ShowMessageBox("second", "Caption", MB_OK);
  EXPECT_EQ(text.str(), "Device: name\nCaption: what happened\n");
  EXPECT_EQ(events.boxes, (std::vector<std::string>{"what happened", "second"}));
  // The window still keeps its state for the engine.
  EXPECT_EQ(window.GetProgressPos(), 20);
}

TEST_F(ConsoleWindowTest, ReportsEachTimeTheButtonBecomesEnabled) {
  window.EnableUpdateButton(false);
  window.EnableUpdateButton(true);
  window.EnableUpdateButton(true);
  EXPECT_EQ(events.enabled, 1);
  window.EnableUpdateButton(false);
  window.EnableUpdateButton(true);
  EXPECT_EQ(events.enabled, 2);
}

TEST_F(ConsoleWindowTest, PressClicksOnlyAnEnabledButtonAndHoldsShiftJustForTheClick) {
  std::vector<bool> shiftAtClick;
  const auto click = [&] { shiftAtClick.push_back(window.IsKeyDown(VK_LSHIFT)); };
  EXPECT_FALSE(window.PressUpdate(click, true));
  window.EnableUpdateButton(true);
  EXPECT_TRUE(window.PressUpdate(click, true));
  EXPECT_TRUE(window.PressUpdate(click, false));
  EXPECT_EQ(shiftAtClick, (std::vector<bool>{true, false}));
  EXPECT_FALSE(window.IsKeyDown(VK_LSHIFT));
  for (const int key : {VK_RSHIFT, VK_LCONTROL, VK_SPACE}) EXPECT_FALSE(window.IsKeyDown(key));
}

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
  std::istringstream lines(text.str());
  int progressLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Progress: ", 0) == 0)
      ++progressLines;
    else
      EXPECT_EQ(line.rfind("Device version: ", 0), 0u) << line;
  }
  EXPECT_EQ(progressLines, kThreads * kStepsEach);
}

TEST_F(ConsoleWindowTest, PostedTasksRunOnTheThreadRunningTheQueueInOrder) {
  std::vector<int> order;
  std::vector<std::thread::id> ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      window.PostToUiThread([&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
    }
  });
  poster.join();
  EXPECT_EQ(queue.RunUntil(UiQueue::Clock::now()), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace torva::cli
