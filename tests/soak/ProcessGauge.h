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

// The number of the process's threads once it has come down to `expected`, or as it stands
// after half a second. A thread that has been joined may still be listed for a moment: the
// kernel wakes the joining thread as the thread's stack is released, before it reaps the
// thread itself.
std::size_t ThreadsOnceSettled(std::size_t expected);

// Bytes the program has allocated and not freed, as the allocator in use counts them: every
// live block and nothing else, so unlike the resident size it does not move with how the
// allocator keeps its free memory. One implementation per allocator, chosen by the build.
std::size_t HeapBytesInUse();

}  // namespace torva::soak
