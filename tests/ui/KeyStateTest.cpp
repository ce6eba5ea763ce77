#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "QtTestSupport.h"
#include "face/WindowOps.h"
#include "ui/qt/KeyState.h"

namespace torva::ui {
namespace {

// One input event as the X11 platform delivers it: a key with its keysym (0 where the
// platform gives none), or a mouse press carrying the modifiers of the moment.
struct Input {
  // RepeatRelease is a release flagged as auto-repeat, which does not mean that the finger has
  // left the key. LeaveProgram uses none of the other fields.
  enum Kind { Press, Release, RepeatRelease, MousePress, LeaveProgram } kind;
  int qtKey = 0;
  unsigned keysym = 0;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Input Press(int key, unsigned keysym, Qt::KeyboardModifiers mods = {}) {
  return {Input::Press, key, keysym, mods};
}
Input Release(int key, unsigned keysym, Qt::KeyboardModifiers mods = {}) {
  return {Input::Release, key, keysym, mods};
}

// sendEvent handles the event before it returns, so the events can live on the stack and the key
// state can be read as soon as the inputs have been played.
void Deliver(QWidget& target, const Input& input) {
  switch (input.kind) {
    case Input::Press:
    case Input::Release:
    case Input::RepeatRelease: {
      const QEvent::Type type = input.kind == Input::Press ? QEvent::KeyPress : QEvent::KeyRelease;
      // Qt gives both Shift keys the same key code, and likewise both Ctrl keys, so the keysym,
      // passed as the native virtual key, is what tells the sides apart.
      QKeyEvent event(type, input.qtKey, input.modifiers, 0, input.keysym, 0, QString(),
                      input.kind == Input::RepeatRelease);
      QApplication::sendEvent(&target, &event);
      break;
    }
    case Input::MousePress: {
      QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                        Qt::LeftButton, input.modifiers);
      QApplication::sendEvent(&target, &event);
      break;
    }
    case Input::LeaveProgram: {
      QEvent event(QEvent::ApplicationDeactivate);
      // Deactivation concerns the whole program, so it goes to the application object and not to
      // the target widget.
      QApplication::sendEvent(qApp, &event);
      break;
    }
  }
}

struct Down {
  bool leftShift, rightShift, leftControl, space;
};

struct KeyCase {
  const char* name;
  std::vector<Input> inputs;
  Down expected;
};

TEST(KeyState, TellsTheSidesOfShiftAndCtrlApart) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  // The rows without a keysym are deliberately uneven: a Shift of unknown side counts as left
  // Shift, while a Ctrl of unknown side counts as neither, even when the Space press after it
  // carries the Ctrl modifier.
  const KeyCase cases[] = {
      {"nothing held", {}, {false, false, false, false}},
      {"left Ctrl and Space",
       {Press(Qt::Key_Control, kKeysymControlL), Press(Qt::Key_Space, kKeysymSpace, ctrl)},
       {false, false, true, true}},
      {"right Ctrl is not left Ctrl",
       {Press(Qt::Key_Control, kKeysymControlR), Press(Qt::Key_Space, kKeysymSpace, ctrl)},
       {false, false, false, true}},
      {"released again",
       {Press(Qt::Key_Control, kKeysymControlL), Release(Qt::Key_Control, kKeysymControlL)},
       {false, false, false, false}},
      {"right Shift", {Press(Qt::Key_Shift, kKeysymShiftR)}, {false, true, false, false}},
      {"left Shift", {Press(Qt::Key_Shift, kKeysymShiftL)}, {true, false, false, false}},
      {"Space held through auto-repeat",
       {Press(Qt::Key_Space, kKeysymSpace), {Input::RepeatRelease, Qt::Key_Space, kKeysymSpace}},
       {false, false, false, true}},
      {"a click without Ctrl clears a Ctrl whose release was missed",
       {Press(Qt::Key_Control, kKeysymControlL), {Input::MousePress}},
       {false, false, false, false}},
      {"a click with Shift pressed outside the program counts as Shift",
       {{Input::MousePress, 0, 0, Qt::ShiftModifier}},
       {true, false, false, false}},
      {"a click with Shift keeps the side that was seen",
       {Press(Qt::Key_Shift, kKeysymShiftR), {Input::MousePress, 0, 0, Qt::ShiftModifier}},
       {false, true, false, false}},
      {"leaving the program forgets every key",
       {Press(Qt::Key_Control, kKeysymControlL),
        Press(Qt::Key_Space, kKeysymSpace, ctrl),
        Press(Qt::Key_Shift, kKeysymShiftR),
        {Input::LeaveProgram}},
       {false, false, false, false}},
      {"without a keysym Ctrl has no side and is not taken for left Ctrl",
       {Press(Qt::Key_Control, 0), Press(Qt::Key_Space, 0, ctrl)},
       {false, false, false, true}},
      {"without a keysym Shift still counts",
       {Press(Qt::Key_Shift, 0)},
       {true, false, false, false}},
  };
  for (const KeyCase& c : cases) {
    QWidget target;
    KeyState keys;
    for (const Input& input : c.inputs) Deliver(target, input);
    EXPECT_EQ(keys.IsDown(VK_LSHIFT), c.expected.leftShift) << c.name;
    EXPECT_EQ(keys.IsDown(VK_RSHIFT), c.expected.rightShift) << c.name;
    EXPECT_EQ(keys.IsDown(VK_LCONTROL), c.expected.leftControl) << c.name;
    EXPECT_EQ(keys.IsDown(VK_SPACE), c.expected.space) << c.name;
  }
}

}  // namespace
}  // namespace torva::ui
