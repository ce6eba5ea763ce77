#pragma once

#include <chrono>
#include <string>

namespace torva::cli {

// A moment in UTC as ISO 8601 with milliseconds: "2027-01-03T21:40:07.042Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

// The same in ISO 8601's basic form, fit for a file name: "20270103T214007042Z".
std::string CompactUtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace torva::cli
