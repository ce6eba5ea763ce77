#pragma once

#include <string>

// Why the calling thread's last failed HID call failed, in the words of the layer below
// ("libusb control transfer: LIBUSB_ERROR_PIPE", "hidraw write: No such device"). The HID
// seam's calls answer true or false; a backend notes the system's reason where it has one,
// and the engine takes it when a failure ends the run, for the log and the front ends. Kept
// per thread, as errno is: the monitor's calls and the worker's do not mix.
namespace torva {

void NoteFailureCause(std::string cause);
// Forgets the last cause: an exchange starts afresh.
void ClearFailureCause();
// The last cause noted since the last clear ("" when none), and clears it.
std::string TakeFailureCause();

}  // namespace torva
