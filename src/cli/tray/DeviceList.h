#pragma once

#include <ostream>

#include "cli/run/ExitStatus.h"
#include "device/HidPort.h"

namespace torva::cli {

// torva-update --list: the TORVA-LX2s present, with place, mode and product id, as a table
// for a person or, with `json`, one "present" object each. kExitUpdated when there are any,
// kExitNoDevice when none, kExitFailed when the HID layer cannot enumerate.
ExitStatus ListDevices(HidPort& hid, std::ostream& out, bool json);

}  // namespace torva::cli
