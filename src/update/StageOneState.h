#pragma once

#include <cstdint>

namespace torva {

// Working state of one stage-one run; reset at the start of every run.
struct StageOneState {
  std::uint8_t page = 0;
  std::uint32_t pageAddress = 0;
  std::uint32_t chunk = 0;
  std::uint32_t deviceChecksum = 0;
  std::uint32_t expectedChecksum = 0;
};

}  // namespace torva
