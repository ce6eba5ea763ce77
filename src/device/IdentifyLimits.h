#pragma once

#include <cstdint>

namespace torva::identify {

// An OTA-mode device needs this long after it attaches before it takes the version offer.
inline constexpr std::uint32_t kOtaSettleMs = 1500;
// Version offers and information requests are each made at most this many times, and every
// attempt of either waits once for this long.
inline constexpr std::uint32_t kOfferAttempts = 701;
inline constexpr std::uint32_t kInfoAttempts = 501;
inline constexpr std::uint32_t kAttemptWaitMs = 10;

// A control transfer on a full-speed device takes one to a few milliseconds (more behind a
// busy hub); one that returns within this long, as the millisecond tick count measures it,
// is prompt. An attempt is one SET_REPORT and, after a sent one, one GET_REPORT.
inline constexpr std::uint32_t kPromptTransferMs = 10;
inline constexpr std::uint32_t kTransfersPerAttempt = 2;

// The time the waits of `attempts` add up to. Each loop is charged this much at most for
// attempts whose transfers were all prompt, so against a device that answers every transfer
// promptly the counts alone decide, however long the transfers take within that bound and
// however long each wait oversleeps. An attempt with a transfer that was not prompt is
// charged the whole time it took, and a loop starts no attempt after the first once its
// charges reach the time of its waits: a device that takes each transfer and never completes
// it would otherwise keep every attempt for the backend's whole timeout (5 s on libusb), for
// most of an hour in all; instead it ends as it would had every attempt answered at once.
constexpr std::uint32_t AttemptTimeMs(std::uint32_t attempts) {
  return attempts * kAttemptWaitMs;
}

// The longest a loop of `attempts` goes on against a device whose transfers are all prompt:
// each attempt's wait and its transfers.
constexpr std::uint32_t PromptLoopMs(std::uint32_t attempts) {
  return attempts * (kAttemptWaitMs + kTransfersPerAttempt * kPromptTransferMs);
}

// The longest an identification goes on, beyond the exchange in progress when its time is
// up: an OTA-mode device's settling wait and both loops at their longest, however the
// device's transfers are timed (slow ones are charged whole, so they end a loop sooner).
inline constexpr std::uint32_t kLongestIdentificationMs =
    kOtaSettleMs + PromptLoopMs(kOfferAttempts) + PromptLoopMs(kInfoAttempts);

}  // namespace torva::identify
