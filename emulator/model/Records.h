#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "emulator/DeviceRecords.h"

namespace torva::emu {

// The counters and protocol violations one device has gathered.
struct Records {
  Counters counters;
  std::vector<Violation> violations;

  // A host that keeps sending rubbish must not grow the list without bound; the first
  // violations are the ones that explain a run.
  static constexpr std::size_t kKeptViolations = 1000;

  void Violate(ViolationKind kind, std::string detail) {
    if (violations.size() < kKeptViolations) violations.push_back({kind, std::move(detail)});
  }
};

}  // namespace torva::emu
