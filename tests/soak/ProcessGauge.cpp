/*
 * Reads the process's resources from procfs and the allocator's own counter, so that figures taken
 * after one soak run can be compared with those after another.
 */
#include "ProcessGauge.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace torva::soak {
namespace {

std::size_t Entries(const char* directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t sizePages = 0, residentPages = 0;
  statm >> sizePages >> residentPages;
  return residentPages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  // The iteration itself holds a descriptor on the directory it lists, so the count includes that
  // one; both sides of a comparison carry it and the difference is unaffected.
  figures.fileDescriptors = Entries("/proc/self/fd");
  figures.threads = Entries("/proc/self/task");
  figures.heapBytesInUse = HeapBytesInUse();
  figures.residentBytes = ResidentBytes();
  return figures;
}

std::size_t ThreadsOnceSettled(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  std::size_t threads = Entries("/proc/self/task");
  // Waits only while the count is too high; one at or below `expected` returns at once.
  while (threads > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads = Entries("/proc/self/task");
  }
  return threads;
}

}  // namespace torva::soak
