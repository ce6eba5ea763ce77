#include "CaptureReader.h"

#include "base/ByteOrder.h"

namespace torva::testing {
namespace {

std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return GetLe32(bytes, pos) | std::uint64_t{GetLe32(bytes, pos + 4)} << 32;
}

std::string CommentOf(std::span<const std::uint8_t> options) {
  for (std::size_t pos = 0; pos + 4 <= options.size();) {
    const std::uint16_t code = GetLe16(options, pos);
    const std::uint16_t size = GetLe16(options, pos + 2);
    if (code == 0 || pos + 4 + size > options.size()) break;
    if (code == 1) return {options.begin() + pos + 4, options.begin() + pos + 4 + size};
    pos += 4 + ((size + 3u) & ~3u);
  }
  return {};
}

bool ReadPacket(std::span<const std::uint8_t> block, CapturedEvent& event, std::string& error) {
  const std::uint32_t captured = GetLe32(block, 20);
  if (captured < 64 || 28 + captured > block.size() - 4) {
    error = "a packet shorter than usbmon's header, or longer than its block";
    return false;
  }
  const auto packet = block.subspan(28, captured);
  event.microseconds =
      static_cast<std::int64_t>(std::uint64_t{GetLe32(block, 12)} << 32 | GetLe32(block, 16));
  event.urb = Le64(packet, 0);
  event.type = static_cast<char>(packet[8]);
  event.kind = packet[9];
  event.endpoint = packet[10];
  event.device = packet[11];
  event.bus = GetLe16(packet, 12);
  event.hasSetup = packet[14] == 0;
  const auto seconds = static_cast<std::int64_t>(Le64(packet, 16));
  const std::int64_t headerMicros = seconds * 1'000'000 + GetLe32(packet, 24);
  event.status = static_cast<std::int32_t>(GetLe32(packet, 28));
  event.length = GetLe32(packet, 32);
  const std::uint32_t dataLength = GetLe32(packet, 36);
  std::copy(packet.begin() + 40, packet.begin() + 48, event.setup.begin());
  event.data.assign(packet.begin() + 64, packet.end());
  event.comment = CommentOf(block.subspan(28 + ((captured + 3u) & ~3u)));
  if (headerMicros != event.microseconds || dataLength != event.data.size()) {
    error = "the usbmon header disagrees with its packet block";
    return false;
  }
  return true;
}

}  // namespace

std::vector<CapturedEvent> ReadCapture(std::span<const std::uint8_t> file, std::string& error) {
  std::vector<CapturedEvent> events;
  std::size_t blocks = 0;
  for (std::size_t pos = 0; pos < file.size(); ++blocks) {
    if (pos + 12 > file.size()) return error = "a block cut short", std::vector<CapturedEvent>{};
    const std::uint32_t type = GetLe32(file, pos);
    const std::uint32_t length = GetLe32(file, pos + 4);
    if (length < 12 || length % 4 != 0 || pos + length > file.size() ||
        GetLe32(file, pos + length - 4) != length) {
      return error = "a block whose lengths disagree", std::vector<CapturedEvent>{};
    }
    const auto block = file.subspan(pos, length);
    const bool expected = blocks == 0   ? type == 0x0A0D0D0A && GetLe32(block, 8) == 0x1A2B3C4D
                          : blocks == 1 ? type == 1 && GetLe16(block, 8) == 220
                                        : type == 6;
    if (!expected) return error = "an unexpected block", std::vector<CapturedEvent>{};
    if (type == 6) {
      CapturedEvent event;
      if (!ReadPacket(block, event, error)) return {};
      events.push_back(std::move(event));
    }
    pos += length;
  }
  return events;
}

}  // namespace torva::testing
