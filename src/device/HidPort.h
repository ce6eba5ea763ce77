#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva {

// An open HID interface. 0 means "no device"; kInvalidHandle is what Open returns when the
// interface cannot be opened. A backend never hands out the same value twice, so a handle
// that has been closed fails every later call instead of reaching another device.
using HidHandle = std::uint64_t;
inline constexpr HidHandle kNoDevice = 0;
inline constexpr HidHandle kInvalidHandle = ~HidHandle{0};

// How long a Write waits for its report to go out before it fails. USB gives a device 5 s to
// complete a request with a data stage (the output report becomes one where the interface
// has no OUT pipe), and the kernel's HID driver waits as long for an output report, so every
// backend gives a write this long: a device that takes reports slowly but within the rules
// is never cut short, and one that has stopped taking them ends the stage within 5 s.
inline constexpr std::uint32_t kWriteTimeoutMs = 5000;

struct HidInterfaceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// The HID layer. Every call on a handle, and Close, hold that device's lock, so Close
// waits for a call that another thread is inside and never pulls the device from under it.
// Calls on kNoDevice, kInvalidHandle or a closed handle fail.
class HidPort {
 public:
  virtual ~HidPort() = default;

  // The HID interfaces present now, in a stable order; nullopt when enumeration failed.
  virtual std::optional<std::vector<HidInterfaceInfo>> Enumerate() = 0;
  // Opens an interface for reading and writing; kInvalidHandle when it cannot be opened.
  virtual HidHandle Open(const std::string& path) = 0;
  virtual bool GetAttributes(HidHandle handle, HidAttributes& attributes) = 0;

  // Control exchange: the output report (all bytes, byte 0 the report id) and the
  // device's current input report (byte 0 holds the report id on entry).
  virtual bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) = 0;
  virtual bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) = 0;
  // Where the control exchange on `handle` does not travel as control transfers (SET_REPORT
  // and GET_REPORT requests on the control pipe), what the layer does with it instead;
  // nullopt where it does, and for a handle that is not open. A layer that sends the output
  // report on the interrupt pipe reaches a device that may answer it there too, late and out
  // of step with the reads: identification may pass, and stage one would reprogram the
  // device for a stage two that cannot work. Pure, so that every layer, and every layer that
  // wraps another, says what its handles do.
  virtual std::optional<std::string> ControlExchangeMisroute(HidHandle handle) = 0;

  // Stream exchange: write one report, waiting at most kWriteTimeoutMs for it to go out; read
  // the next queued input report, waiting at most `timeoutMs`. An expired wait is a failed
  // call. A report shorter than `report` fills its start and the rest is zeroed, so that no
  // byte of an earlier report is ever taken for part of this one; a read that brings no
  // byte at all fails. GetInputReport follows the same rule.
  virtual bool Write(HidHandle handle, std::span<const std::uint8_t> report) = 0;
  virtual bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) = 0;

  virtual void Close(HidHandle handle) = 0;

  // Calls `onRemoval` from a backend thread each time a HID interface leaves the system.
  // An empty function stops the notices; when this returns the old function is no longer
  // running. Returns false when the backend cannot hear removals now; it keeps trying while
  // a function is set, and calls it once when it hears again, since something may have left
  // meanwhile.
  virtual bool WatchRemovals(std::function<void()> onRemoval) = 0;

  // Where the device of the interface at `path` is plugged in: the chain of USB ports from
  // the root hub down to it ("1-2.3" on Linux), which it keeps through a re-attach in the
  // other mode while its path changes. nullopt when the backend cannot tell, or the path
  // names nothing present. Only a place filter asks, so a backend pays nothing for it
  // otherwise.
  virtual std::optional<std::string> PlaceOf(const std::string& /*path*/) { return std::nullopt; }

  // The USB serial number string of the device of the interface at `path`, as its device
  // descriptor names it. nullopt when it has none, the backend cannot tell, or the path names
  // nothing present. Asked where a unit is to be recorded (--list, --results), never by the
  // engine.
  virtual std::optional<std::string> SerialOf(const std::string& /*path*/) { return std::nullopt; }
};

}  // namespace torva
