#include "core/UpdaterState.h"

namespace torva {

// The pair is two atomics, so its two stores are ordered such that a thread reading the
// start request first (as the worker loop does) never acts on a pair the writer did not
// mean: when raising the request, the pending flag is settled before the request becomes
// visible; when dropping both, the request goes first, so no dispatch can begin on the
// half-written pair.
void UpdaterState::SetStartAndPending(std::uint8_t start, std::uint8_t pending) {
  if (start != 0) {
    m_bStageTwoPending.store(pending);
    m_bStartUpdate.store(start);
  } else {
    m_bStartUpdate.store(start);
    m_bStageTwoPending.store(pending);
  }
}

}  // namespace torva
