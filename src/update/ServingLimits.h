#pragma once

#include <cstdint>

#include "update/OtaRequest.h"
#include "update/TimeBound.h"

namespace torva::serving {

// A device that answers nothing but idle answers is given up after 996 of them in a row, each
// followed by a 5 ms wait: about five seconds. Any data request, even one refused, sets the
// budget back.
inline constexpr std::int32_t kIdleBudget = 1000;
inline constexpr std::int32_t kIdleBudgetFloor = 5;
inline constexpr float kIdleWaitMs = 5.0f;
// The idle answers borne in a row; the next one ends the run.
inline constexpr std::uint32_t kIdleAnswersBorne = kIdleBudget - kIdleBudgetFloor;

// How long a device that answers may take over a whole package. The idle budget and the refusal
// limit each bound one kind of answer in a row, but not a device that mixes them (995 idle
// answers and a refused request, over and over, would be polled for some 83 minutes), nor one
// that answers every transfer just before the backend gives up on it (5 s on libusb, for up to
// 3,000 pieces). So serving also ends once it has gone on longer than a device that answers
// ever takes, reckoned from what the package asks of it:
// - every piece of the longest length (1,208 for the carried package), each the poll's two
//   transfers and its 25 answer frames, at 10 ms a transfer, the bound below which
//   identification calls a transfer prompt (a full-speed device takes 1 to a few ms): 270 ms;
// - as long again for each piece, for the pieces a device asks for twice and the idle answers
//   it gives while it writes what it has had (the model gives none);
// - and both of those twice over for the host: a loaded machine, or an emulated one (the test
//   guest moves the package at 4 to 9 kB/s under TCG on 2 cores, some 14 ms a transfer), takes
//   longer over a transfer than the device does, and a run it cannot finish in time fails a
//   unit that was being served well;
// - and the longest pause a device may make, its whole idle budget at that pace: 995 idle
//   answers, each its wait and the poll's two transfers, 24,875 ms.
// For the carried package, 1,208 × 1,080 ms + 24,875 ms = 1,329,515 ms, about 22 minutes, where
// a device taking 1 ms a transfer is served in some 33 s, the guest's in 7 to 9 minutes at the
// slowest and the model in a few seconds.
inline constexpr std::uint32_t kPollTransfers = 2;
inline constexpr std::uint32_t kLongestPieceFrames =
    1 + (kMaxRequestLength - kFirstFramePayload + kDataFramePayload - 1) / kDataFramePayload;
inline constexpr std::uint64_t kPieceAllowanceMs =
    2 * 2 * SlowTransfersMs(kPollTransfers + kLongestPieceFrames);
inline constexpr std::uint64_t kLongestPauseMs =
    kIdleAnswersBorne *
    (static_cast<std::uint64_t>(kIdleWaitMs) + SlowTransfersMs(kPollTransfers));

constexpr std::uint64_t LongestServingMs(std::uint32_t packageLength) {
  const std::uint64_t pieces =
      (std::uint64_t{packageLength} + kMaxRequestLength - 1) / kMaxRequestLength;
  return pieces * kPieceAllowanceMs + kLongestPauseMs;
}

static_assert(kLongestPieceFrames == 25);
static_assert(LongestServingMs(1'854'464) == 1'329'515);

}  // namespace torva::serving
