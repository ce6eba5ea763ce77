/*
 * Supplies the UI tests with their QApplication and with two helpers that work through its event
 * loop, one waiting for a condition and one catching the next modal window or popup. The
 * environment is registered during static initialisation, so googletest creates the application
 * before the first test and destroys it after the last.
 */
#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace torva::ui::testing {
namespace {

// One QApplication for the whole test program, on Qt's offscreen platform unless the
// caller chose another.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // This must precede the QApplication, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  int m_argc = 1;
  char m_name[16] = "torva-ui-test";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QWidget* TopModalOrPopup() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  return QApplication::activeModalWidget();
}

}  // namespace

bool ProcessUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

struct NextModal::Watch {
  QTimer timer;
  QPointer<QWidget> before;
};

NextModal::NextModal(std::function<void(QWidget*)> handler) : m_watch(std::make_unique<Watch>()) {
  // A window that is already open is remembered so that it is not mistaken for the next one.
  m_watch->before = TopModalOrPopup();
  m_watch->timer.setInterval(5);
  QObject::connect(&m_watch->timer, &QTimer::timeout, [this, handler = std::move(handler)] {
    QWidget* top = TopModalOrPopup();
    if (top == nullptr || top == m_watch->before.data() || !top->isVisible()) return;
    // Stopped before the handler runs, since a handler that processes events would otherwise be
    // entered again.
    m_watch->timer.stop();
    m_seen = true;
    handler(top);
  });
  m_watch->timer.start();
}

NextModal::~NextModal() = default;

}  // namespace torva::ui::testing
