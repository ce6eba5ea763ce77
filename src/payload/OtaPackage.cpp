#include "payload/OtaPackage.h"

#include "PayloadConstants.h"

// Defined in PayloadData.S; the generator checked the package against its own header.
extern "C" const std::uint8_t torva_ota_package[torva::carried::kOtaPackageLength];

namespace torva {
namespace {

// Constant-initialised, so the package is ready before any code runs and never copied.
constinit const OtaPackage kCarriedPackage{std::span<const std::uint8_t>(torva_ota_package),
                                           static_cast<std::uint32_t>(carried::kOtaPackageLength),
                                           carried::kOtaVersionWord};

}  // namespace

const OtaPackage& CarriedOtaPackage() {
  return kCarriedPackage;
}

}  // namespace torva
