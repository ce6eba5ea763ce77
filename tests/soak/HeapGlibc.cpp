// The plain build's allocator is glibc's malloc; mallinfo2 sums its arenas.
#include <malloc.h>

#include "ProcessGauge.h"

namespace torva::soak {

std::size_t HeapBytesInUse() {
  return mallinfo2().uordblks;
}

}  // namespace torva::soak
