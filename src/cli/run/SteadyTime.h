#pragma once

#include <chrono>
#include <functional>

namespace torva::cli {

// The time source of the console's reports (elapsed times, transfer rates); tests give one
// they move by hand.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::steady_clock::time_point RealSteadyNow() {
  return std::chrono::steady_clock::now();
}

}  // namespace torva::cli
