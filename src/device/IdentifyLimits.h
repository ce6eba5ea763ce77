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

// The time a loop of `attempts` takes on a device that answers at once: their waits. The
// counts assume exchanges that fail fast, so a loop also ends when this much time has
// passed since it began, however few attempts it has made; a device that takes each
// transfer and never completes it would otherwise keep every attempt for the backend's
// whole timeout (5 s on libusb), for most of an hour in all.
constexpr std::uint32_t AttemptTimeMs(std::uint32_t attempts) {
  return attempts * kAttemptWaitMs;
}

// The longest an identification goes on, beyond the exchange in progress when its time is
// up: an OTA-mode device's settling wait and the time of both loops.
inline constexpr std::uint32_t kLongestIdentificationMs =
    kOtaSettleMs + AttemptTimeMs(kOfferAttempts) + AttemptTimeMs(kInfoAttempts);

}  // namespace torva::identify
