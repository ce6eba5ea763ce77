#pragma once

#include "core/UpdaterState.h"
#include "device/HidPort.h"

namespace torva {

// Drops `handle` from the state and closes it, at most once however many threads try.
// Any role handle equal to `handle` is cleared before m_hDevice, because the monitor thread
// searches again as soon as m_hDevice is null and publishes the role of the next device it
// finds; clearing m_hDevice last keeps this from wiping that new role. The close is claimed
// by the exchange of m_hDevice, so other threads stop picking the handle up before it is
// closed, and the backend's per-device lock makes Close wait for a call another thread is
// inside. Returns true when this call closed the handle.
bool ReleaseOpenDevice(UpdaterState& state, HidPort& hid, HidHandle handle);

}  // namespace torva
