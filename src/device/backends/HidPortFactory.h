#pragma once

#include <memory>

#include "device/HidPort.h"

namespace torva {

// The environment variable that points the updater at an emulator's socket.
inline constexpr const char* kHidEmulatorVariable = "TORVA_HID_EMULATOR";

// The emulator client when TORVA_HID_EMULATOR holds a socket path, the hidapi backend
// otherwise; nullptr when that cannot start.
std::unique_ptr<HidPort> MakeHidPort();

}  // namespace torva
