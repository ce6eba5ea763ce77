/*
 * Checks that QtWindowOps carries out window operations on the UI thread whichever thread asks for
 * them, and that its progress bar, message boxes, wait cursor and posted tasks keep their rules.
 * Most tests make their calls through OnOtherThread, which runs them on a worker while the test's
 * own thread, the UI thread, goes on processing events. Message boxes are answered by a NextModal
 * created before the worker starts. The last test works on UiThreadQueue directly, to see what
 * becomes of a task that is still waiting when the queue is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/QtWindowOps.h"
#include "ui/qt/UiThreadQueue.h"

namespace torva::ui {
namespace {

using testing::NextModal;
using testing::ProcessUntil;

// Runs `work` on a thread of its own while the UI thread keeps processing events.
void OnOtherThread(const std::function<void()>& work) {
  // Written by the worker and read by the UI thread, hence atomic. Joining straight away would
  // deadlock: a call that has to be carried out on the UI thread would wait for events that nobody
  // is processing.
  std::atomic<bool> finished{false};
  std::thread thread([&] {
    work();
    finished.store(true);
  });
  const bool ended = ProcessUntil([&] { return finished.load(); });
  // The join comes before the assertion because a failed ASSERT returns at once, and destroying a
  // thread that is still joinable terminates the program.
  thread.join();
  ASSERT_TRUE(ended) << "the other thread hung";
}

class QtWindowOpsTest : public ::testing::Test {
 protected:
  // The order of the members matters: window refers to dialog, so it is constructed after it and
  // destroyed before it.
  MainDialog dialog;
  QtWindowOps window{dialog};
};

TEST_F(QtWindowOpsTest, CallsFromAnotherThreadAreCarriedOutOnTheUiThreadBeforeReturning) {
  std::vector<QThread*> textThreads;
  // A lambda connected without a context object runs on the thread that emits the signal, so it
  // records where the text was really changed. The single entry expected below also shows that the
  // text changed just once.
  QObject::connect(dialog.Field(IDC_DEVICE), &QLineEdit::textChanged,
                   [&] { textThreads.push_back(QThread::currentThread()); });
  int posSeenByWorker = -1;
  OnOtherThread([&] {
    window.SetWindowTitle("TORVA-LX2 Updater");
    window.SetFieldText(IDC_DEVICE, "Please plug out your device!");
    window.EnableUpdateButton(true);
    window.SetProgressRange(0, 164);
    window.SetProgressPos(64);
    // The read sees the write before it: each call was done when it returned.
    posSeenByWorker = window.GetProgressPos();
  });
  EXPECT_EQ(textThreads, std::vector<QThread*>{QThread::currentThread()});
  EXPECT_EQ(dialog.windowTitle().toStdString(), "TORVA-LX2 Updater");
  EXPECT_EQ(dialog.Field(IDC_DEVICE)->text().toStdString(), "Please plug out your device!");
  EXPECT_TRUE(dialog.UpdateButton()->isEnabled());
  EXPECT_EQ(posSeenByWorker, 64);
  EXPECT_EQ(dialog.ProgressBar()->maximum(), 164);
}

TEST_F(QtWindowOpsTest, FieldTextGoesToTheFieldWithThatId) {
  window.SetFieldText(IDC_DEVICE_VERSION, "M:V1.15  S:V1.23");
  window.SetFieldText(IDC_FILE_VERSION, "M:V1.15  S:V1.23");
  window.SetFieldText(IDC_DEVICE, "Please close application!");
  window.SetFieldText(IDC_UPDATE, "not a field");  // ignored
  EXPECT_EQ(dialog.Field(IDC_DEVICE_VERSION)->text().toStdString(), "M:V1.15  S:V1.23");
  EXPECT_EQ(dialog.Field(IDC_FILE_VERSION)->text().toStdString(), "M:V1.15  S:V1.23");
  EXPECT_EQ(dialog.Field(IDC_DEVICE)->text().toStdString(), "Please close application!");
  EXPECT_EQ(dialog.UpdateButton()->text().toStdString(), "Update");
}

struct ProgressCase {
  const char* name;
  // Takes the WindowOps interface, so the steps use nothing specific to Qt; the Qt bar is examined
  // separately afterwards.
  std::function<void(WindowOps&)> act;
  int expectedPos;
  int expectedMax;
};

// The native bar's rules: 0..100 and a step of 10 until set; every position is clamped and a
// step past the top starts over. The Qt bar shows what the window operations report.
TEST_F(QtWindowOpsTest, ProgressPositionsAreClampedToTheRange) {
  const ProgressCase cases[] = {
      {"default range", [](WindowOps& w) { w.SetProgressPos(150); }, 100, 100},
      {"default step", [](WindowOps& w) { w.StepProgress(); }, 10, 100},
      {"below the range", [](WindowOps& w) { w.SetProgressPos(-5); }, 0, 100},
      {"stage two's top",
       [](WindowOps& w) {
         w.SetProgressRange(0, 164);
         w.SetProgressPos(164);
       },
       164, 164},
      {"past the top",
       [](WindowOps& w) {
         w.SetProgressRange(0, 164);
         w.SetProgressPos(200);
       },
       164, 164},
      {"a step past the top starts over, as the native bar does",
       [](WindowOps& w) {
         // A step of 1 from 164 reaches 165, one past the top, and the expected position is that
         // excess of 1, not 0.
         w.SetProgressRange(0, 164);
         w.SetProgressStep(1);
         w.SetProgressPos(164);
         w.StepProgress();
       },
       1, 164},
      {"stage one's steps",
       [](WindowOps& w) {
         w.SetProgressRange(0, 164);
         w.SetProgressStep(1);
         w.SetProgressPos(0);
         for (int page = 0; page < 64; ++page) w.StepProgress();
       },
       64, 164},
      {"a narrower range keeps the position, clamped",
       [](WindowOps& w) {
         // 150 is valid in 0..164, but narrowing the range to 0..100 leaves it above the top, so
         // it becomes 100.
         w.SetProgressRange(0, 164);
         w.SetProgressPos(150);
         w.SetProgressRange(0, 100);
       },
       100, 100},
      {"a wider range keeps the position",
       [](WindowOps& w) {
         // The position is kept as a number and not as a share of the range: 80 of 100 becomes 80
         // of 164.
         w.SetProgressPos(80);
         w.SetProgressRange(0, 164);
       },
       80, 164},
  };
  for (const ProgressCase& c : cases) {
    // Range, step and position outlast a call, so each case starts on a new dialog with the
    // default settings and leaves the fixture's own dialog alone.
    MainDialog fresh;
    QtWindowOps ops(fresh);
    c.act(ops);
    EXPECT_EQ(ops.GetProgressPos(), c.expectedPos) << c.name;
    EXPECT_EQ(fresh.ProgressBar()->value(), c.expectedPos) << c.name;
    EXPECT_EQ(fresh.ProgressBar()->maximum(), c.expectedMax) << c.name;
  }
}

struct BoxCase {
  unsigned type;
  QMessageBox::Icon icon;
};

// A message box from the worker holds it until dismissed, over the dialog, with one OK.
TEST_F(QtWindowOpsTest, MessageBoxesHoldTheCallerUntilDismissed) {
  dialog.show();
  const BoxCase cases[] = {{MB_OK, QMessageBox::NoIcon},
                           {MB_ICONERROR, QMessageBox::Critical},
                           {MB_ICONINFORMATION, QMessageBox::Information}};
  for (const BoxCase& c : cases) {
    // Set by the worker only after ShowMessageBox has returned. Finding it still false inside the
    // handler shows that the worker is being held while the box is open.
    std::atomic<bool> returned{false};
    NextModal box([&](QWidget* opened) {
      auto* message = qobject_cast<QMessageBox*>(opened);
      ASSERT_NE(message, nullptr);
      EXPECT_FALSE(returned.load()) << "the caller waits while the box is open";
      EXPECT_EQ(message->parentWidget(), &dialog);
      EXPECT_TRUE(message->isModal());
      EXPECT_EQ(message->windowTitle().toStdString(), "Update");
      EXPECT_EQ(message->text().toStdString(), "Update OK,please plug out your device!");
      EXPECT_EQ(message->icon(), c.icon) << c.type;
      ASSERT_EQ(message->buttons().size(), 1);
      // The button's text may carry a mnemonic marker, which is removed before comparing.
      EXPECT_EQ(message->buttons().front()->text().remove('&').toStdString(), "OK");
      // This click is what releases the worker; until the box closes, OnOtherThread cannot finish.
      QTest::mouseClick(message->buttons().front(), Qt::LeftButton);
    });
    OnOtherThread([&] {
      window.ShowMessageBox("Update OK,please plug out your device!", "Update", c.type);
      returned.store(true);
    });
    EXPECT_TRUE(box.Seen()) << c.type;
  }
}

// While one thread's box is open, another thread's calls still get through, as they do on
// the native dialog.
TEST_F(QtWindowOpsTest, OtherCallsRunWhileAMessageBoxIsOpen) {
  dialog.show();
  std::atomic<bool> textSet{false};
  // The handler runs on the UI thread inside the box's own event loop. ProcessUntil processes
  // events one level deeper, so the second thread's call can be carried out while the first thread
  // is still held.
  NextModal box([&](QWidget* message) {
    std::thread other([&] {
      window.SetFieldText(IDC_DEVICE_VERSION, "Check Device Fail!");
      textSet.store(true);
    });
    EXPECT_TRUE(ProcessUntil([&] { return textSet.load(); }));
    other.join();
    EXPECT_EQ(dialog.Field(IDC_DEVICE_VERSION)->text().toStdString(), "Check Device Fail!");
    // The box is dismissed last, so the field text was demonstrably set while it was open.
    qobject_cast<QMessageBox*>(message)->accept();
  });
  OnOtherThread([&] {
    window.ShowMessageBox("Check Device Fail,please plug out and try again!", "Error", MB_OK);
  });
  EXPECT_TRUE(box.Seen());
}

TEST_F(QtWindowOpsTest, WaitCursorComesAndGoesInPairs) {
  // Qt keeps override cursors on a stack. This one lies beneath the wait cursor, and an unpaired
  // EndWaitCursor that popped the stack again would remove it and leave no override cursor at all.
  QApplication::setOverrideCursor(Qt::PointingHandCursor);  // someone else's
  OnOtherThread([&] { window.BeginWaitCursor(); });
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  OnOtherThread([&] {
    window.EndWaitCursor();
    window.EndWaitCursor();  // unpaired: must not take away someone else's cursor
  });
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  // The cursor stack belongs to the application, so the test takes its own entry off again for the
  // tests that follow.
  QApplication::restoreOverrideCursor();
}

TEST_F(QtWindowOpsTest, PostedTasksRunLaterOnTheUiThreadInOrder) {
  std::vector<int> order;
  std::vector<QThread*> threads;
  OnOtherThread([&] {
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value because the loop has moved on or ended by the time the task
      // runs. The vectors are captured by reference and need no lock: only tasks on the UI thread
      // add to them, and the test waits for all three.
      window.PostToUiThread([&, i] {
        order.push_back(i);
        threads.push_back(QThread::currentThread());
      });
    }
  });
  // Posting does not wait for the task, so the worker may finish while some of the tasks are still
  // queued.
  ASSERT_TRUE(ProcessUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (QThread* thread : threads) EXPECT_EQ(thread, QThread::currentThread());

  // Starts as true and is cleared by the task, so it is still true after the call only if the task
  // was put off.
  bool ranAtOnce = true;
  window.PostToUiThread([&] { ranAtOnce = false; });
  EXPECT_TRUE(ranAtOnce) << "posting from the UI thread does not run the task inside the call";
  ASSERT_TRUE(ProcessUntil([&] { return !ranAtOnce; }));
}

// Once the window is gone, what was queued for it is dropped rather than run on a window
// that no longer exists.
TEST(UiThreadQueue, ClosingDropsWhatHasNotRun) {
  bool ran = false;
  // Held by pointer so that the test can destroy the queue at a chosen moment, between posting the
  // task and processing events.
  auto queue = std::make_unique<UiThreadQueue>();
  // The UI thread takes no events until the queue is gone.
  std::thread([&] { queue->Post([&] { ran = true; }); }).join();
  queue.reset();
  // Gives a task that had survived the queue its chance to run, without which the check below
  // would pass regardless.
  QApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace torva::ui
