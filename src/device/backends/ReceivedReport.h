#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torva {

// A report that came in shorter than the caller's buffer. Callers reuse their buffers from one
// report to the next, so the bytes past what came are zeroed, as the kernel's HID core pads a
// short report for its own users: they must never hold the rest of an earlier report (a stale
// checksum could pass a page). A read that brought nothing is a failed read: zeros are not
// taken for a report.

// `filled` bytes have come into the start of `report`: zeroes the rest. False, with nothing
// touched, when nothing came.
inline bool KeepReceived(std::span<std::uint8_t> report, std::size_t filled) {
  if (filled == 0) return false;
  std::fill(report.begin() + static_cast<std::ptrdiff_t>(std::min(filled, report.size())),
            report.end(), 0);
  return true;
}

// Copies what came into the start of `report`, as much as fits, and zeroes the rest. False,
// with nothing touched, when nothing came.
inline bool TakeReceived(std::span<const std::uint8_t> received, std::span<std::uint8_t> report) {
  const std::size_t count = std::min(received.size(), report.size());
  if (count == 0) return false;
  std::copy_n(received.begin(), count, report.begin());
  return KeepReceived(report, count);
}

}  // namespace torva
