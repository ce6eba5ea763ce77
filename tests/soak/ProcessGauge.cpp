#include "ProcessGauge.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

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
  figures.fileDescriptors = Entries("/proc/self/fd");
  figures.threads = Entries("/proc/self/task");
  figures.heapBytesInUse = HeapBytesInUse();
  figures.residentBytes = ResidentBytes();
  return figures;
}

}  // namespace torva::soak
