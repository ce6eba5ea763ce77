/*
 * Holds one failure text per thread, so noting, clearing and taking it need no lock.
 */
#include "device/FailureCause.h"

#include <utility>

namespace torva {
namespace {

thread_local std::string t_cause;

}  // namespace

void NoteFailureCause(std::string cause) {
  t_cause = std::move(cause);
}

void ClearFailureCause() {
  t_cause.clear();
}

std::string TakeFailureCause() {
  return std::exchange(t_cause, {});
}

}  // namespace torva
