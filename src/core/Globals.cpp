/*
 * Defines the shared version atomics, zero until something is stored.
 */
#include "core/Globals.h"

namespace torva {

std::atomic<std::uint32_t> g_mVersion{0};
std::atomic<std::uint32_t> g_sVersion{0};

}  // namespace torva
