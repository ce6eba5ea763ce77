/*
 * Reserves consecutive frames counted from an epoch and returns the time of the last one reserved.
 */
#include "emulator/FrameClock.h"

#include <algorithm>

namespace torva::emu {

FrameSlots::Time FrameSlots::Take(Time epoch, Time now, std::uint32_t frames) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(now - epoch);
  const std::int64_t current = std::max<std::int64_t>(sinceEpoch / kFrameLength, 0);
  // With current 10 and nextFree_ 12, taking 2 frames gives 14, so overlapping calls queue up.
  nextFree_ = std::max(current, nextFree_) + frames;
  return epoch + kFrameLength * nextFree_;
}

}  // namespace torva::emu
