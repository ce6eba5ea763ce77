#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torva::capture {

// One event of a USB request as Linux's usbmon reports it in its binary form, the packets of
// the link type USB_LINUX_MMAPPED: a 64-byte header, then the data the event carries.
// Wireshark reads these whatever system wrote them, so every backend's transfers are told
// in this one form.
enum class UrbEvent : char { kSubmit = 'S', kComplete = 'C' };
enum class UrbKind : std::uint8_t { kInterrupt = 1, kControl = 2 };

// What usbmon puts in a submission's status, and in a completion's when the request failed.
// A port says only that a call failed, not why, so every failure is told as a protocol error.
inline constexpr std::int32_t kUrbInProgress = -115;  // -EINPROGRESS
inline constexpr std::int32_t kUrbFailed = -71;       // -EPROTO

inline constexpr std::size_t kUsbmonHeaderSize = 64;
inline constexpr std::uint8_t kEndpointIn = 0x80;

struct UrbRecord {
  std::uint64_t id = 0;  // the same in a request's submission and its completion
  UrbEvent event = UrbEvent::kSubmit;
  UrbKind kind = UrbKind::kControl;
  std::uint8_t endpoint = 0;  // the address, kEndpointIn set for IN
  std::uint8_t device = 0;
  std::uint16_t bus = 0;
  std::int64_t microseconds = 0;  // since the Unix epoch
  std::int32_t status = kUrbInProgress;
  std::uint32_t length = 0;                          // asked for at submission, moved at completion
  std::optional<std::array<std::uint8_t, 8>> setup;  // a control submission's setup packet
};

// Appends the header of `record` and `data` to `out`, which is reused from packet to packet.
void AppendUsbmon(std::vector<std::uint8_t>& out, const UrbRecord& record,
                  std::span<const std::uint8_t> data);

// A control request's setup packet (USB 2.0, 9.3), its fields little-endian.
std::array<std::uint8_t, 8> SetupPacket(std::uint8_t requestType, std::uint8_t request,
                                        std::uint16_t value, std::uint16_t index,
                                        std::uint16_t length);

}  // namespace torva::capture
