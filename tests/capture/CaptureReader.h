#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torva::testing {

// A usbmon packet of a pcapng capture, read back field by field.
struct CapturedEvent {
  std::uint64_t urb = 0;
  char type = 0;
  std::uint8_t kind = 0;
  std::uint8_t endpoint = 0;
  std::uint8_t device = 0;
  std::uint16_t bus = 0;
  bool hasSetup = false;
  std::int64_t microseconds = 0;  // of the packet block, which must agree with the header's
  std::int32_t status = 0;
  std::uint32_t length = 0;
  std::array<std::uint8_t, 8> setup{};
  std::vector<std::uint8_t> data;
  std::string comment;
};

// The packets of a capture written by the capture port, checking its frame on the way: one
// section header, one USB_LINUX_MMAPPED interface, then packets, every block's two lengths
// equal. An empty list with `error` set when it is not such a file.
std::vector<CapturedEvent> ReadCapture(std::span<const std::uint8_t> file, std::string& error);

}  // namespace torva::testing
