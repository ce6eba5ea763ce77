#pragma once

#include <QObject>
#include <atomic>

class QEvent;
class QKeyEvent;

namespace torva::ui {

// Which of the keys the engine asks about are held down, by side. Qt reports Shift and Ctrl
// only as modifiers without a side, so this watches every key press and release that
// reaches the program and tells the sides apart by the X keysym of the event. Keys pressed
// or released while no window of the program has the focus are not seen: leaving the
// program forgets every held key, and the modifiers of later input correct the rest.
// Written on the UI thread; IsDown may be called from any thread.
class KeyState : public QObject {
  Q_OBJECT

 public:
  explicit KeyState(QObject* parent = nullptr);
  ~KeyState() override;
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;

  // `virtualKey` is VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL or VK_SPACE.
  bool IsDown(int virtualKey) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::atomic<bool>* Slot(int virtualKey);
  const std::atomic<bool>* Slot(int virtualKey) const;
  void OnKey(const QKeyEvent& event, bool down);
  void FollowModifiers(Qt::KeyboardModifiers modifiers);
  void ReleaseAll();

  std::atomic<bool> m_leftShift{false};
  std::atomic<bool> m_rightShift{false};
  std::atomic<bool> m_leftControl{false};
  std::atomic<bool> m_rightControl{false};
  std::atomic<bool> m_space{false};
};

// Right Ctrl, which the engine never asks about but which must not pass for Left Ctrl.
inline constexpr int VK_RCONTROL = 0xA3;

// X keysyms of the keys above, as the xcb platform reports them in nativeVirtualKey().
inline constexpr unsigned kKeysymSpace = 0x0020;
inline constexpr unsigned kKeysymShiftL = 0xffe1;
inline constexpr unsigned kKeysymShiftR = 0xffe2;
inline constexpr unsigned kKeysymControlL = 0xffe3;
inline constexpr unsigned kKeysymControlR = 0xffe4;

}  // namespace torva::ui
