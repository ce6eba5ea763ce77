#pragma once

#include <functional>
#include <string>

namespace torva {

// Control ids of the main dialog.
inline constexpr int IDC_UPDATE = 1000;
inline constexpr int IDC_FILE_VERSION = 1008;
inline constexpr int IDC_DEVICE = 1010;
inline constexpr int IDC_DEVICE_VERSION = 1014;
inline constexpr int IDC_PROGRESS = 1017;

// Message box types: one OK button, with no icon, the error icon or the information icon.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Virtual key codes the engine asks about.
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;

// Every window operation the engine uses. Implementations carry out calls made on the
// monitor and worker threads on the UI thread and return once they are done there.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual void SetWindowTitle(const std::string& text) = 0;
  // Sets the text of edit control 1008, 1010 or 1014.
  virtual void SetFieldText(int controlId, const std::string& text) = 0;
  virtual void EnableUpdateButton(bool enable) = 0;

  // Progress bar 1017. Positions outside the range are clamped to it.
  virtual void SetProgressRange(int low, int high) = 0;
  virtual void SetProgressStep(int step) = 0;
  virtual void SetProgressPos(int pos) = 0;
  virtual void StepProgress() = 0;
  virtual int GetProgressPos() = 0;

  // A modal box owned by the main dialog with one OK button; returns when dismissed.
  // `type` is MB_OK, MB_ICONERROR or MB_ICONINFORMATION.
  virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                              unsigned type) = 0;

  // Whether the key is held down at this moment in the input that reached the dialog; a key
  // held while another program has the keyboard does not count.
  virtual bool IsKeyDown(int virtualKey) = 0;
  // Whether the user asks, with this press of Update, to program a device that is not behind.
  // A dialog answers with Shift held at the click; a front end without keys says otherwise.
  virtual bool IsForceRequested() { return IsKeyDown(VK_LSHIFT) || IsKeyDown(VK_RSHIFT); }

  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Queues `task` to run later on the UI thread and returns at once. Removal notices
  // arrive on backend threads and reach the removal handler this way.
  virtual void PostToUiThread(std::function<void()> task) = 0;
};

}  // namespace torva
