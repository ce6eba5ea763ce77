#pragma once

#include <chrono>
#include <cstdint>

namespace torva::emu {

// A full-speed USB bus moves reports in 1 ms frames whose starts (the start-of-frame
// packets) lie on one grid for the whole bus. Each device has its own share of every frame,
// so devices behind one hub do not hold each other up, but a device moves one report per
// frame: a report takes the frame in progress when the device has not used it yet, or else
// the device's next free frame, and it is done when that frame ends.
//
// The deadlines are points of the grid, not sleeps from "now": time the host spends between
// reports, and the overshoot of the sleep that waits for a frame, cost nothing as long as
// the next report comes within its frame, and no error adds up over a long transfer.
inline constexpr std::chrono::microseconds kFrameLength{1000};

class FrameSlots {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Takes `frames` frames for a report asked for at `now` on the grid that started at
  // `epoch` (`now` is never before it) and returns the end of the last of them.
  Time Take(Time epoch, Time now, std::uint32_t frames);

 private:
  std::int64_t nextFree_ = 0;  // the first frame of the grid this device has not used
};

}  // namespace torva::emu
