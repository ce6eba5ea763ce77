#pragma once

#include <cstdint>
#include <string>

#include "base/Clock.h"
#include "device/IdentifyLimits.h"

namespace torva {

// A full-speed device takes 1 to a few milliseconds over a transfer (more behind a busy hub).
// The stages' time bounds count each transfer at 10 ms, the bound below which identification
// calls a transfer prompt, so that a device slow in every transfer, yet working, never meets
// them.
inline constexpr std::uint32_t kSlowTransferMs = identify::kPromptTransferMs;

// How long `transfers` take at that pace.
constexpr std::uint64_t SlowTransfersMs(std::uint64_t transfers) {
  return transfers * kSlowTransferMs;
}

// The longest a stage may go on against a device that answers, counted from its
// construction on the stage's clock. A device that answers every transfer just before the
// backend gives up on it is bounded by no count of answers; this bound ends it.
class TimeBound {
 public:
  // `what` names what the device is given ("image", "package") in the cause.
  TimeBound(Clock& clock, std::uint64_t limitMs, const char* what);

  // True once the stage has gone on for the whole limit.
  bool Passed() const;
  // Why the stage ended when the bound had passed.
  std::string Cause() const;

 private:
  Clock& m_clock;
  std::uint64_t m_limitMs;
  const char* m_what;
  double m_startedMs;
};

}  // namespace torva
