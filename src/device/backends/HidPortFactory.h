#pragma once

#include <memory>

#include "device/HidPort.h"

namespace torva {

// The environment variable that points the updater at an emulator's socket.
inline constexpr const char* kHidEmulatorVariable = "TORVA_HID_EMULATOR";

// The emulator client when TORVA_HID_EMULATOR holds an emulator's address (a socket path or
// tcp:HOST:PORT; on Windows TCP only), the system's HID layer otherwise (on Linux libusb for
// the device with hidraw beside it, RoutedHidPort; the Windows HID layer); nullptr when that
// cannot start.
std::unique_ptr<HidPort> MakeHidPort();

}  // namespace torva
