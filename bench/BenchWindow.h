#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "face/WindowOps.h"

namespace torva::bench {

// A window with no screen: it keeps the Update button's state and the message boxes, and
// queues the tasks posted to the UI thread for the benchmark's thread to run.
class BenchWindow final : public WindowOps {
 public:
  void SetWindowTitle(const std::string&) override {}
  void SetFieldText(int, const std::string&) override {}
  void EnableUpdateButton(bool enable) override;
  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void SetProgressPos(int) override {}
  void StepProgress() override {}
  int GetProgressPos() override { return 0; }
  void ShowMessageBox(const std::string& text, const std::string&, unsigned) override;
  bool IsKeyDown(int) override { return false; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void PostToUiThread(std::function<void()> task) override;

  // Runs posted tasks on the calling thread until `done` holds.
  void PumpUntil(const std::function<bool()>& done);
  bool UpdateEnabled();
  std::vector<std::string> MessageBoxes();

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::string> m_boxes;
  bool m_updateEnabled = false;
};

}  // namespace torva::bench
