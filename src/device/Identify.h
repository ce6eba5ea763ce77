#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/DeviceLink.h"

namespace torva {

// The first answer to the information request that was read.
struct InformationAnswer {
  std::uint16_t flashId = 0;
  // The versions it reports; an OTA-mode device reports its S version alone.
  std::optional<std::uint32_t> mVersion;
  std::uint32_t sVersion = 0;
};

// The flash id of the device this program updates.
bool IsExpectedFlashId(std::uint16_t flashId);
// Why a device whose answer carried `flashId` is not taken for ours.
std::string FlashIdCause(std::uint16_t flashId);

// Both loops end, beyond the transfer in flight, once the link's stop query says the program
// has begun to stop; the caller tells that ending by asking the query itself.

// Announces `packageVersion` to an OTA-mode device until it accepts it with a non-zero
// byte 1. A read that fails after a sent offer means the device is not listening: no more
// attempts. False when it was not accepted.
bool OfferPackageVersion(const DeviceLink& link, std::uint32_t packageVersion);

// Asks for the device's information; the first answer read decides. Nothing when no answer
// was read within the attempts (IdentifyLimits.h).
std::optional<InformationAnswer> RequestInformation(const DeviceLink& link, bool otaMode);

}  // namespace torva
