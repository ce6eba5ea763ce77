#pragma once

#include "core/ProgressModel.h"
#include "face/WindowOps.h"
#include "ui/qt/UiThreadQueue.h"

namespace torva::ui {

class MainDialog;

// The engine's window operations on the Qt dialog. A call from another thread is carried
// out on the UI thread and returns once it is done there; a call on the UI thread runs at
// once. The progress bar follows the native control's rules (ProgressModel); the Qt bar only
// shows the model's state.
class QtWindowOps final : public WindowOps {
 public:
  explicit QtWindowOps(MainDialog& dialog);
  ~QtWindowOps() override;
  QtWindowOps(const QtWindowOps&) = delete;
  QtWindowOps& operator=(const QtWindowOps&) = delete;

  void SetWindowTitle(const std::string& text) override;
  void SetFieldText(int controlId, const std::string& text) override;
  void EnableUpdateButton(bool enable) override;

  void SetProgressRange(int low, int high) override;
  void SetProgressStep(int step) override;
  void SetProgressPos(int pos) override;
  void StepProgress() override;
  int GetProgressPos() override;

  void ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  bool IsKeyDown(int virtualKey) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void PostToUiThread(std::function<void()> task) override;

 private:
  // Shows the model's range and position on the Qt bar.
  void ShowProgress();

  MainDialog& m_dialog;
  UiThreadQueue m_queue;
  // Touched on the UI thread only.
  ProgressModel m_progress;
  int m_waitCursors = 0;
};

}  // namespace torva::ui
