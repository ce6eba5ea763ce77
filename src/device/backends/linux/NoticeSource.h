#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../RemovalWatcher.h"

namespace torva {

// One source of removal notices, opened, waited on and closed by a watcher's thread.
class NoticeSource {
 public:
  virtual ~NoticeSource() = default;
  // False when this source cannot hear anything here and now.
  virtual bool Open() = 0;
  // As RemovalWatcher::WaitNext.
  virtual RemovalWatcher::Next WaitNext(std::intptr_t stop) = 0;
  virtual void Close() = 0;
};

// A watcher over the first of its sources that opens, chosen afresh each time the watcher
// opens its source, so a better source that becomes usable is taken at the next reopen.
class FirstSourceWatcher final : public RemovalWatcher {
 public:
  explicit FirstSourceWatcher(std::vector<std::unique_ptr<NoticeSource>> sources);
  ~FirstSourceWatcher() override;

 protected:
  bool OpenSource() override;
  Next WaitNext(std::intptr_t stop) override;
  void CloseSource() override;

 private:
  std::vector<std::unique_ptr<NoticeSource>> sources_;
  NoticeSource* active_ = nullptr;  // only the watcher's thread and Watch touch it
};

}  // namespace torva
