// Under AddressSanitizer and ThreadSanitizer the sanitizer's own allocator serves every
// allocation; glibc's counters would see none of it. GCC ships no header for the
// allocator's interface, so its one function is declared here as the runtime exports it.
#include "ProcessGauge.h"

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace torva::soak {

std::size_t HeapBytesInUse() {
  return __sanitizer_get_current_allocated_bytes();
}

}  // namespace torva::soak
