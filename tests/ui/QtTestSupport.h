#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace torva::ui::testing {

// Processes UI events until `condition` holds; false if it did not within `timeoutMs` (a
// hang guard, not a timing expectation).
bool ProcessUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Hands the next modal window or popup menu that opens to `handler`, from inside its own
// event loop, so that a test can look at it and dismiss it. Watches until destroyed.
class NextModal {
 public:
  explicit NextModal(std::function<void(QWidget*)> handler);
  ~NextModal();
  NextModal(const NextModal&) = delete;
  NextModal& operator=(const NextModal&) = delete;

  bool Seen() const { return m_seen; }

 private:
  struct Watch;
  std::unique_ptr<Watch> m_watch;
  bool m_seen = false;
};

}  // namespace torva::ui::testing
