#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/EmulatedDevice.h"

namespace torva::emu {

// One report of a captured device's conversation: sent by the host, or answered by the
// device, on one of the two exchanges. `frame` is the packet's number in the file, counted
// from 1 as Wireshark counts: the host's submission, or the device's completion.
struct ScriptStep {
  bool fromHost = false;
  Exchange exchange = Exchange::kControl;
  std::vector<std::uint8_t> bytes;  // as on the wire, without report id 0
  bool ok = true;                   // the transfer completed without error
  std::uint64_t frame = 0;
  std::int64_t microseconds = 0;
};

// One attachment of the device: the address it had, what it was, what it said.
struct Attachment {
  std::uint16_t bus = 0;
  std::uint8_t address = 0;
  std::uint16_t productId = 0;
  std::int64_t firstMicroseconds = 0;
  std::int64_t lastMicroseconds = 0;
  std::vector<ScriptStep> steps;
};

// The TORVA-LX2's attachments in a capture of usbmon packets (pcapng or pcap, link type
// USB_LINUX_MMAPPED or USB_LINUX, little-endian as written on x86 and arm64): those of every
// device whose device descriptor names vendor 0x4E96, in the order they appear. Standard
// requests are left out; SET_REPORT and interrupt OUT are the host's, GET_REPORT and
// interrupt IN the device's.
struct CaptureScript {
  std::vector<Attachment> attachments;
};

// nullopt with `error` set when the bytes are no such capture or hold no such device.
std::optional<CaptureScript> ReadCaptureScript(std::span<const std::uint8_t> file,
                                               std::string& error);

}  // namespace torva::emu
