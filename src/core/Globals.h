#pragma once

#include <atomic>
#include <cstdint>

namespace torva {

// The versions the device last reported. Written by the thread talking to the device and
// read by the others; a reader may see the previous identification's value.
extern std::atomic<std::uint32_t> g_mVersion;
extern std::atomic<std::uint32_t> g_sVersion;

}  // namespace torva
