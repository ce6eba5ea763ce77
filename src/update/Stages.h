#pragma once

#include <cstdint>
#include <span>

#include "payload/McuImage.h"
#include "update/StageContext.h"

namespace torva {

// Stage one: programs `image` into the application-mode device page by page, verifies every
// page, then hands the device over to OTA mode.
void ProgramMicrocontroller(const StageContext& context, const McuImage& image);

// Stage two: serves `package` to the OTA-mode device piece by piece.
void ServeOtaPackage(const StageContext& context, std::span<const std::uint8_t> package);

}  // namespace torva
