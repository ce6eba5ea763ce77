#include "ui/qt/KeyState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <utility>

#include "face/WindowOps.h"

namespace torva::ui {
namespace {

// The key an event is about, by side where the platform tells it; 0 for keys not followed.
int VirtualKeyOf(const QKeyEvent& event) {
  switch (event.nativeVirtualKey()) {
    case kKeysymShiftL:
      return VK_LSHIFT;
    case kKeysymShiftR:
      return VK_RSHIFT;
    case kKeysymControlL:
      return VK_LCONTROL;
    case kKeysymControlR:
      return VK_RCONTROL;
    case kKeysymSpace:
      return VK_SPACE;
    default:
      break;
  }
  // Without a keysym the side of Shift is unknown; either side forces the update alike. A
  // Ctrl of unknown side is not followed, so that Right Ctrl never passes for Left Ctrl.
  switch (event.key()) {
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Shift:
      return VK_LSHIFT;
    default:
      return 0;
  }
}

bool IsModifierKey(const QKeyEvent& event) {
  return event.key() == Qt::Key_Shift || event.key() == Qt::Key_Control;
}

}  // namespace

KeyState::KeyState(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

KeyState::~KeyState() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyState::IsDown(int virtualKey) const {
  const std::atomic<bool>* slot = Slot(virtualKey);
  return slot != nullptr && slot->load();
}

std::atomic<bool>* KeyState::Slot(int virtualKey) {
  return const_cast<std::atomic<bool>*>(std::as_const(*this).Slot(virtualKey));
}

const std::atomic<bool>* KeyState::Slot(int virtualKey) const {
  switch (virtualKey) {
    case VK_LSHIFT:
      return &m_leftShift;
    case VK_RSHIFT:
      return &m_rightShift;
    case VK_LCONTROL:
      return &m_leftControl;
    case VK_RCONTROL:
      return &m_rightControl;
    case VK_SPACE:
      return &m_space;
    default:
      return nullptr;
  }
}

bool KeyState::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      OnKey(static_cast<const QKeyEvent&>(*event), true);
      break;
    case QEvent::KeyRelease:
      OnKey(static_cast<const QKeyEvent&>(*event), false);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      FollowModifiers(static_cast<const QInputEvent&>(*event).modifiers());
      break;
    case QEvent::ApplicationDeactivate:
      ReleaseAll();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void KeyState::OnKey(const QKeyEvent& event, bool down) {
  // A held key repeats as release and press pairs; it stays down throughout.
  if (event.isAutoRepeat()) return;
  if (std::atomic<bool>* slot = Slot(VirtualKeyOf(event))) slot->store(down);
  if (!IsModifierKey(event)) FollowModifiers(event.modifiers());
}

// Input other than Shift and Ctrl themselves carries the modifier state of the moment: a
// modifier it lacks is up on both sides, whatever was missed while the program was not
// looking. A Shift it has but neither side was seen for was pressed elsewhere; it counts.
void KeyState::FollowModifiers(Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::ShiftModifier)) {
    m_leftShift.store(false);
    m_rightShift.store(false);
  } else if (!m_leftShift.load() && !m_rightShift.load()) {
    m_leftShift.store(true);
  }
  if (!(modifiers & Qt::ControlModifier)) {
    m_leftControl.store(false);
    m_rightControl.store(false);
  }
}

void KeyState::ReleaseAll() {
  for (std::atomic<bool>* slot :
       {&m_leftShift, &m_rightShift, &m_leftControl, &m_rightControl, &m_space}) {
    slot->store(false);
  }
}

}  // namespace torva::ui
