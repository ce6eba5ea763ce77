#pragma once

#include <chrono>
#include <mutex>

namespace torva {

// Every write to update.log, by the log line writer and by the update log stream, is made
// under this lock, one whole record at a time. A program that ends by std::_Exit while a
// thread it left running may be writing takes it for good first: the record under way is
// finished and no later one begins, so the file never ends with half a line.
std::unique_lock<std::mutex> LockLogWrites();

// Takes the lock and never gives it back; false when a write under way did not finish within
// `limit` (a file system that hangs), so that leaving the program never hangs on the log.
bool SealLogWrites(std::chrono::milliseconds limit);

}  // namespace torva
