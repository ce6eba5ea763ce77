#pragma once

#include <cstddef>

namespace torva::soak {

// What the process holds at one moment.
struct ProcessFigures {
  std::size_t fileDescriptors = 0;  // entries of /proc/self/fd
  std::size_t threads = 0;          // entries of /proc/self/task
  std::size_t heapBytesInUse = 0;   // bytes of live heap allocations
  std::size_t residentBytes = 0;    // resident set size
};

ProcessFigures MeasureProcess();

// Bytes the program has allocated and not freed, as the allocator in use counts them: every
// live block and nothing else, so unlike the resident size it does not move with how the
// allocator keeps its free memory. One implementation per allocator, chosen by the build.
std::size_t HeapBytesInUse();

}  // namespace torva::soak
