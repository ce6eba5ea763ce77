#include "ui/qt/UiThreadQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>
#include <cstdint>

namespace torva::ui {

UiThreadQueue::UiThreadQueue() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_wakeFd < 0) qFatal("Cannot create the wake-up descriptor of the UI thread");
  // The queue calls this under its lock and never after it has closed, so the descriptor is
  // open whenever it is written.
  m_tasks = std::make_unique<UiTaskQueue>([fd = m_wakeFd] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = write(fd, &one, sizeof one);
  });
  m_context = std::make_unique<QObject>();
  m_notifier = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = read(m_wakeFd, &count, sizeof count);
    // Run the tasks from a posted call rather than from the notifier itself: posted calls
    // are delivered inside nested event loops as well.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { m_tasks->Drain(); }, Qt::QueuedConnection);
  });
}

UiThreadQueue::~UiThreadQueue() {
  m_notifier.reset();
  m_context.reset();
  m_tasks->Close();
  close(m_wakeFd);
}

}  // namespace torva::ui
