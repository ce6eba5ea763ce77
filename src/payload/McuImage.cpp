#include "payload/McuImage.h"

#include <cassert>

#include "PayloadConstants.h"
#include "base/ByteOrder.h"

// Defined in PayloadData.S; the generator checked both sizes before it wrote the files.
extern "C" const std::uint8_t torva_mcu_image[torva::kMcuImageSize];
extern "C" const std::uint8_t torva_mcu_page_checksums[torva::kMcuPageCount * 4];

namespace torva {
namespace {

// Constant-initialised, so the image is ready before any code runs and never copied.
constinit const McuImage kCarriedImage{
    std::span<const std::uint8_t, kMcuImageSize>(torva_mcu_image),
    std::span<const std::uint8_t, kMcuPageCount * 4>(torva_mcu_page_checksums),
    carried::kMcuVersion};

}  // namespace

std::uint32_t McuImage::PageChecksum(std::size_t page) const {
  assert(page < kMcuPageCount);
  return GetLe32(pageChecksumBytes, page * 4);
}

const McuImage& CarriedMcuImage() {
  return kCarriedImage;
}

}  // namespace torva
