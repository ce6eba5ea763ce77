#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "FakeUserApi.h"
#include "ui/win32/Win32WindowOps.h"

namespace torva::winui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using wintest::FakeUserApi;

// The test's thread is the dialog's thread: it made the window operations.
class Win32WindowOpsTest : public ::testing::Test {
 protected:
  Win32WindowOpsTest() { m_window.Attach(FakeUserApi::Dialog()); }

  FakeUserApi m_api;
  Win32WindowOps m_window{m_api};
};

struct CallCase {
  const char* operation;
  std::function<void(WindowOps&)> call;
  std::vector<std::string> expected;
};

// Each operation and the window call it makes: the control, the message and its parameters,
// the flags; the progress messages are the control's own (PBM_SETRANGE 0x401, PBM_SETPOS
// 0x402, PBM_STEPIT 0x405, PBM_SETSTEP 0x404, PBM_GETPOS 0x408).
TEST_F(Win32WindowOpsTest, EachOperationMakesItsWindowCall) {
  const CallCase cases[] = {
      {"title",
       [](WindowOps& w) { w.SetWindowTitle("TORVA-LX2 Updater"); },
       {"SetWindowText(dialog, \"TORVA-LX2 Updater\")"}},
      {"field",
       [](WindowOps& w) { w.SetFieldText(IDC_DEVICE_VERSION, "M:V1.15  S:V1.23"); },
       {"SetDlgItemText(dialog, 1014, \"M:V1.15  S:V1.23\")"}},
      {"enable",
       [](WindowOps& w) { w.EnableUpdateButton(true); },
       {"EnableWindow(control 1000, TRUE)"}},
      {"disable",
       [](WindowOps& w) { w.EnableUpdateButton(false); },
       {"EnableWindow(control 1000, FALSE)"}},
      {"range",
       [](WindowOps& w) { w.SetProgressRange(0, 164); },
       {"SendDlgItemMessage(dialog, 1017, 0x401, 0x0, 0xA40000)"}},
      {"step",
       [](WindowOps& w) { w.SetProgressStep(1); },
       {"SendDlgItemMessage(dialog, 1017, 0x404, 0x1, 0x0)"}},
      {"position",
       [](WindowOps& w) { w.SetProgressPos(164); },
       {"SendDlgItemMessage(dialog, 1017, 0x402, 0xA4, 0x0)"}},
      {"step it",
       [](WindowOps& w) { w.StepProgress(); },
       {"SendDlgItemMessage(dialog, 1017, 0x405, 0x0, 0x0)"}},
      {"read position",
       [](WindowOps& w) { w.GetProgressPos(); },
       {"SendDlgItemMessage(dialog, 1017, 0x408, 0x0, 0x0)"}},
      {"error box",
       [](WindowOps& w) { w.ShowMessageBox("text", "Error", MB_ICONERROR); },
       {"MessageBox(dialog, \"text\", \"Error\", 0x10)"}},
      {"information box",
       [](WindowOps& w) { w.ShowMessageBox("text", "Update", MB_ICONINFORMATION); },
       {"MessageBox(dialog, \"text\", \"Update\", 0x40)"}},
      {"plain box",
       [](WindowOps& w) { w.ShowMessageBox("text", "Error", MB_OK); },
       {"MessageBox(dialog, \"text\", \"Error\", 0x0)"}},
      {"left shift", [](WindowOps& w) { w.IsKeyDown(VK_LSHIFT); }, {"GetKeyState(0xA0)"}},
      {"right shift", [](WindowOps& w) { w.IsKeyDown(VK_RSHIFT); }, {"GetKeyState(0xA1)"}},
      {"left ctrl", [](WindowOps& w) { w.IsKeyDown(VK_LCONTROL); }, {"GetKeyState(0xA2)"}},
      {"space", [](WindowOps& w) { w.IsKeyDown(VK_SPACE); }, {"GetKeyState(0x20)"}},
  };
  for (const CallCase& test : cases) {
    FakeUserApi api;
    Win32WindowOps window(api);
    window.Attach(FakeUserApi::Dialog());
    test.call(window);
    EXPECT_THAT(api.Calls(), ElementsAreArray(test.expected)) << test.operation;
  }
}

TEST_F(Win32WindowOpsTest, AKeyIsDownWhileItsStateHasTheHighBit) {
  m_api.keyState = static_cast<SHORT>(0x8000);
  EXPECT_TRUE(m_window.IsKeyDown(VK_LSHIFT));
  // The low bit says the key went down since an earlier call, not that it is down now.
  m_api.keyState = 0x0001;
  EXPECT_FALSE(m_window.IsKeyDown(VK_LSHIFT));
}

TEST_F(Win32WindowOpsTest, ThePositionReadIsTheControlsAnswer) {
  m_api.progressAnswer = 97;
  EXPECT_EQ(m_window.GetProgressPos(), 97);
}

// Otherwise the focus would go to nobody and the dialog would no longer hear its keys.
TEST_F(Win32WindowOpsTest, DisablingTheFocusedUpdateButtonMovesTheFocusOnFirst) {
  m_api.focus = FakeUserApi::ControlWindow(IDC_UPDATE);
  m_window.EnableUpdateButton(false);
  EXPECT_THAT(m_api.Calls(), ElementsAre("SendMessage(dialog, 0x28, 0x0, 0x0)",
                                         "EnableWindow(control 1000, FALSE)"));
}

TEST_F(Win32WindowOpsTest, TheWaitCursorLastsUntilTheLastEndAndThenTheCursorBeforeComesBack) {
  m_window.BeginWaitCursor();
  m_window.BeginWaitCursor();
  m_window.EndWaitCursor();
  EXPECT_TRUE(m_window.WaitCursorShown());
  m_window.EndWaitCursor();
  EXPECT_FALSE(m_window.WaitCursorShown());
  m_window.EndWaitCursor();  // one end too many changes nothing
  EXPECT_THAT(m_api.Calls(), ElementsAre("SetCursor(wait)", "SetCursor(wait)", "SetCursor(arrow)"));
}

// A loop's call wakes the dialog's thread with the run message and returns once that thread
// has made the window call.
TEST_F(Win32WindowOpsTest, ALoopsCallIsCarriedOutOnTheDialogsThread) {
  std::promise<void> posted;
  m_api.OnPost([&] { posted.set_value(); });
  auto loop = std::async(std::launch::async, [&] { m_window.SetFieldText(IDC_DEVICE, "x"); });
  posted.get_future().wait();
  EXPECT_THAT(m_api.Calls(), ElementsAre("PostMessage(dialog, 0x8001, 0x0, 0x0)"));
  m_window.RunQueuedCalls();
  loop.get();
  EXPECT_THAT(m_api.Calls(), ElementsAre("PostMessage(dialog, 0x8001, 0x0, 0x0)",
                                         "SetDlgItemText(dialog, 1010, \"x\")"));
}

// Only keys that reached the dialog count: a loop's question (the log switch, at the monitor's
// polls) is answered from the dialog thread's key state, never from the loop's own thread or
// the system-wide state, in which keys held in any other program are down.
TEST_F(Win32WindowOpsTest, ALoopsKeyQuestionIsAnsweredFromTheDialogsThread) {
  for (const SHORT dialogState : {SHORT{0}, static_cast<SHORT>(0x8000)}) {
    FakeUserApi api;
    Win32WindowOps window(api);
    window.Attach(FakeUserApi::Dialog());
    api.keyState = dialogState;
    std::promise<void> posted;
    api.OnPost([&] { posted.set_value(); });
    auto loop = std::async(std::launch::async, [&] { return window.IsKeyDown(VK_LCONTROL); });
    posted.get_future().wait();
    window.RunQueuedCalls();
    EXPECT_EQ(loop.get(), dialogState != 0);
    EXPECT_THAT(api.Calls(), ElementsAre("PostMessage(dialog, 0x8001, 0x0, 0x0)",
                                         "GetKeyState(0xA2)"));
  }
}

// The shutdown busy-waits on the dialog's thread; a loop must not wait for it then.
TEST_F(Win32WindowOpsTest, OnceTheShutdownBeginsALoopsCallsReturnAtOnceWithoutAWindowCall) {
  std::promise<void> posted;
  m_api.OnPost([&] { posted.set_value(); });
  auto waiting = std::async(std::launch::async,
                            [&] { m_window.ShowMessageBox("text", "Update", MB_ICONINFORMATION); });
  posted.get_future().wait();
  m_window.StopCarryingCalls();
  waiting.get();
  m_api.keyState = static_cast<SHORT>(0x8000);
  auto later = std::async(std::launch::async, [&] {
    m_window.ShowMessageBox("text", "Update", MB_ICONERROR);
    return std::make_pair(m_window.IsKeyDown(VK_SPACE), m_window.GetProgressPos());
  });
  EXPECT_EQ(later.get(), std::make_pair(false, 0)) << "no key counts as down; the bar reads 0";
  m_window.RunQueuedCalls();
  EXPECT_THAT(m_api.Calls(), ElementsAre("PostMessage(dialog, 0x8001, 0x0, 0x0)"));
}

TEST_F(Win32WindowOpsTest, ARemovalNoticeFromABackendThreadRunsLaterOnTheDialogsThread) {
  std::thread::id ranOn;
  std::async(std::launch::async, [&] {
    m_window.PostToUiThread([&] { ranOn = std::this_thread::get_id(); });
  }).get();
  EXPECT_EQ(ranOn, std::thread::id());
  m_window.RunQueuedCalls();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace torva::winui
