#include "device/capture/UsbmonRecord.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace torva::capture {
namespace {

// usbmon's flags: 0 when the setup packet or the data follow, else a character saying why
// not ('-' no setup packet; '<' an IN submission, whose data come later; '>' an OUT
// completion, whose data went earlier).
constexpr std::uint8_t kPresent = 0;
constexpr std::uint8_t kNoSetup = '-';
constexpr std::uint8_t kInDataLater = '<';
constexpr std::uint8_t kOutDataEarlier = '>';
// The interrupt endpoints' interval, as the device's descriptors give it.
constexpr std::uint32_t kInterruptInterval = 1;
// URB_DIR_IN, which the kernel sets in an IN request's transfer flags.
constexpr std::uint32_t kUrbDirIn = 0x0200;

constexpr std::size_t kMicrosPerSecond = 1'000'000;

std::uint8_t DataFlag(const UrbRecord& record, bool hasData) {
  if (hasData) return kPresent;
  return (record.endpoint & kEndpointIn) != 0 ? kInDataLater : kOutDataEarlier;
}

void PutLe64(std::span<std::uint8_t> bytes, std::size_t pos, std::uint64_t value) {
  PutLe32(bytes, pos, static_cast<std::uint32_t>(value));
  PutLe32(bytes, pos + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

void AppendUsbmon(std::vector<std::uint8_t>& out, const UrbRecord& record,
                  std::span<const std::uint8_t> data) {
  const std::size_t start = out.size();
  out.resize(start + kUsbmonHeaderSize + data.size());
  const std::span<std::uint8_t> head(out.data() + start, kUsbmonHeaderSize);
  std::fill(head.begin(), head.end(), std::uint8_t{0});
  const auto seconds = record.microseconds / static_cast<std::int64_t>(kMicrosPerSecond);
  const auto micros = record.microseconds % static_cast<std::int64_t>(kMicrosPerSecond);
  PutLe64(head, 0, record.id);
  head[8] = static_cast<std::uint8_t>(record.event);
  head[9] = static_cast<std::uint8_t>(record.kind);
  head[10] = record.endpoint;
  head[11] = record.device;
  PutLe16(head, 12, record.bus);
  head[14] = record.setup ? kPresent : kNoSetup;
  head[15] = DataFlag(record, !data.empty());
  PutLe64(head, 16, static_cast<std::uint64_t>(seconds));
  PutLe32(head, 24, static_cast<std::uint32_t>(micros));
  PutLe32(head, 28, static_cast<std::uint32_t>(record.status));
  PutLe32(head, 32, record.length);
  PutLe32(head, 36, static_cast<std::uint32_t>(data.size()));
  if (record.setup) std::copy(record.setup->begin(), record.setup->end(), head.begin() + 40);
  if (record.kind == UrbKind::kInterrupt) PutLe32(head, 48, kInterruptInterval);
  if ((record.endpoint & kEndpointIn) != 0) PutLe32(head, 56, kUrbDirIn);
  std::copy(data.begin(), data.end(),
            out.begin() + static_cast<std::ptrdiff_t>(start + kUsbmonHeaderSize));
}

std::array<std::uint8_t, 8> SetupPacket(std::uint8_t requestType, std::uint8_t request,
                                        std::uint16_t value, std::uint16_t index,
                                        std::uint16_t length) {
  std::array<std::uint8_t, 8> setup{requestType, request};
  PutLe16(setup, 2, value);
  PutLe16(setup, 4, index);
  PutLe16(setup, 6, length);
  return setup;
}

}  // namespace torva::capture
