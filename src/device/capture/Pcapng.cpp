/*
 * Serialises pcapng blocks onto the end of a caller's byte vector, without doing any I/O itself.
 * Each public function brackets its fields between BeginBlock and EndBlock, which fills in the
 * length once the body is known. A readable stream needs the section header first, then the
 * interface, then packets, because packets refer to interface 0 by its position; nothing here
 * checks that order.
 */
#include "device/capture/Pcapng.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace torva::capture {
namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceBlock = 0x00000001;
constexpr std::uint32_t kEnhancedPacketBlock = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionComment = 1;
constexpr std::uint16_t kOptionUserApplication = 4;  // shb_userappl
// The longest packet kept: usbmon's header and a report, with room to spare.
constexpr std::uint32_t kSnapLength = 0x40000;

// Rounds up to a multiple of four, so 5 gives 8 and 8 stays 8.
std::size_t Padded(std::size_t size) {
  return (size + 3) & ~std::size_t{3};
}

void AppendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.resize(out.size() + Padded(bytes.size()) - bytes.size(), 0);
}

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  AppendBytes(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void AppendOption(std::vector<std::uint8_t>& out, std::uint16_t code, std::string_view value) {
  AppendLe16(out, code);
  // The length is that of the value alone; the zero padding AppendText adds is not counted, so a
  // reader must round up to find the next option.
  AppendLe16(out, static_cast<std::uint16_t>(value.size()));
  AppendText(out, value);
}

void AppendEndOfOptions(std::vector<std::uint8_t>& out) {
  AppendLe16(out, kOptionEnd);
  AppendLe16(out, 0);
}

// Every block starts with its type and total length and ends with the length again.
std::size_t BeginBlock(std::vector<std::uint8_t>& out, std::uint32_t type) {
  // An offset rather than a pointer, since later appends may reallocate the vector.
  const std::size_t start = out.size();
  AppendLe32(out, type);
  AppendLe32(out, 0);
  return start;
}

void EndBlock(std::vector<std::uint8_t>& out, std::size_t start) {
  // The 4 counts the trailing length, not yet appended: an interface block has 16 bytes by now and
  // records 20.
  const auto length = static_cast<std::uint32_t>(out.size() + 4 - start);
  PutLe32(out, start + 4, length);
  AppendLe32(out, length);
}

}  // namespace

void AppendSectionHeader(std::vector<std::uint8_t>& out, std::string_view application) {
  const std::size_t start = BeginBlock(out, kSectionHeaderBlock);
  AppendLe32(out, kByteOrderMagic);
  AppendLe16(out, 1);           // major version
  AppendLe16(out, 0);           // minor version
  AppendLe32(out, 0xFFFFFFFF);  // section length: not told, the file is written as it goes
  AppendLe32(out, 0xFFFFFFFF);
  AppendOption(out, kOptionUserApplication, application);
  AppendEndOfOptions(out);
  EndBlock(out, start);
}

void AppendInterface(std::vector<std::uint8_t>& out, std::uint16_t linkType) {
  const std::size_t start = BeginBlock(out, kInterfaceBlock);
  AppendLe16(out, linkType);
  AppendLe16(out, 0);  // reserved
  AppendLe32(out, kSnapLength);
  EndBlock(out, start);
}

void AppendPacket(std::vector<std::uint8_t>& out, std::int64_t microseconds,
                  std::span<const std::uint8_t> packet, std::string_view comment) {
  const std::size_t start = BeginBlock(out, kEnhancedPacketBlock);
  // A time before the epoch becomes 0; cast directly, it would wrap to a huge unsigned value.
  const auto stamp = static_cast<std::uint64_t>(std::max<std::int64_t>(microseconds, 0));
  AppendLe32(out, 0);  // interface 0
  // The high half goes first, though each half is itself little-endian.
  AppendLe32(out, static_cast<std::uint32_t>(stamp >> 32));
  AppendLe32(out, static_cast<std::uint32_t>(stamp));
  AppendLe32(out, static_cast<std::uint32_t>(packet.size()));  // captured
  AppendLe32(out, static_cast<std::uint32_t>(packet.size()));  // on the wire
  AppendBytes(out, packet);
  if (!comment.empty()) {
    AppendOption(out, kOptionComment, comment);
    AppendEndOfOptions(out);
  }
  EndBlock(out, start);
}

}  // namespace torva::capture
