/*
 * Passes the watcher's open, wait and close calls to the first source that opens, in list order.
 */
#include "NoticeSource.h"

namespace torva {

FirstSourceWatcher::FirstSourceWatcher(std::vector<std::unique_ptr<NoticeSource>> sources)
    : sources_(std::move(sources)) {}

FirstSourceWatcher::~FirstSourceWatcher() {
  // Stops while the sources and these overrides still exist; the base destructor runs too late.
  Stop();
}

bool FirstSourceWatcher::OpenSource() {
  for (const auto& source : sources_) {
    if (source->Open()) {
      active_ = source.get();
      return true;
    }
  }
  return false;
}

RemovalWatcher::Next FirstSourceWatcher::WaitNext(std::intptr_t stop) {
  return active_->WaitNext(stop);
}

void FirstSourceWatcher::CloseSource() {
  if (active_) active_->Close();
  active_ = nullptr;
}

}  // namespace torva
