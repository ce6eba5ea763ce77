#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace torva::capture {

// The blocks of a pcapng file (draft-ietf-opsawg-pcapng), written in little-endian order,
// which the section header's byte-order magic declares: a section header, one interface of
// the link type USB_LINUX_MMAPPED, and a packet for each usbmon event. Timestamps keep the
// default resolution, microseconds.
inline constexpr std::uint16_t kLinkTypeUsbLinuxMmapped = 220;

void AppendSectionHeader(std::vector<std::uint8_t>& out, std::string_view application);
void AppendInterface(std::vector<std::uint8_t>& out, std::uint16_t linkType);
// One packet on interface 0 at `microseconds` since the Unix epoch; a non-empty `comment`
// goes with it as its opt_comment.
void AppendPacket(std::vector<std::uint8_t>& out, std::int64_t microseconds,
                  std::span<const std::uint8_t> packet, std::string_view comment = {});

}  // namespace torva::capture
