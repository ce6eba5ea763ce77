#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GadgetFrontEnd.h"
#include "Connection.h"
#include "emulator/DeviceConfig.h"

namespace torva::emu {

// The command line of torva-device-emu.
struct Options {
  std::string socketPath;
  std::string tcpAddress;     // "[HOST:]PORT" of --tcp
  DeviceConfig device;        // the TORVA-LX2 plugged at start
  std::uint32_t devices = 1;  // how many of them, each at a place of its own
  // --serial, in the order given: the serial numbers of the devices at start, one each;
  // "none" for a device without one. Devices beyond them have none.
  std::vector<std::string> serialNumbers;
  bool foreign = true;        // and a HID device of another vendor beside it
  std::uint32_t reattachDelayMs = 0;
  GadgetOptions gadget;  // --gadget, --udc, --ffs-dir: the device as a USB gadget too
  ConnectionLimits limits;    // --read-deadline
  std::string replayPath;     // --replay: serve this capture's device instead of the model
  bool help = false;
};

// The most TORVA-LX2s --devices starts: the bus holds 64 devices, the foreign one among them.
inline constexpr std::uint32_t kMostDevicesAtStart = 63;

// Reads the arguments; an empty result, or what was wrong with them.
std::string ParseOptions(const std::vector<std::string>& arguments, Options& options);

std::string HelpText();

}  // namespace torva::emu
