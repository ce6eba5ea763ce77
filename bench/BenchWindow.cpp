/*
 * Calls from any thread leave the button state, message texts and tasks here under one lock, and
 * the thread inside PumpUntil takes the tasks out and runs them.
 */
#include "BenchWindow.h"

#include <chrono>

namespace torva::bench {

void BenchWindow::EnableUpdateButton(bool enable) {
  std::lock_guard lock(m_lock);
  m_updateEnabled = enable;
  m_changed.notify_all();
}

void BenchWindow::ShowMessageBox(const std::string& text, const std::string&, unsigned) {
  std::lock_guard lock(m_lock);
  m_boxes.push_back(text);
  m_changed.notify_all();
}

void BenchWindow::PostToUiThread(std::function<void()> task) {
  std::lock_guard lock(m_lock);
  m_tasks.push_back(std::move(task));
  m_changed.notify_all();
}

void BenchWindow::PumpUntil(const std::function<bool()>& done) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_lock);
      // `done` reads other objects too, so it is looked at again every millisecond.
      m_changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return !m_tasks.empty(); });
      if (!m_tasks.empty()) {
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
    }
    // Run with the lock released: a task may call back into this window, and the mutex is not
    // recursive.
    if (task) task();
    // Checked after at most one task, so tasks still queued when it holds wait for the next
    // PumpUntil.
    if (done()) return;
  }
}

bool BenchWindow::UpdateEnabled() {
  std::lock_guard lock(m_lock);
  return m_updateEnabled;
}

std::vector<std::string> BenchWindow::MessageBoxes() {
  std::lock_guard lock(m_lock);
  return m_boxes;
}

}  // namespace torva::bench
