#pragma once

namespace torva {

// For a front end whose shutdown left a loop running (LeftThreadRunning): the loop still
// uses the dialog, the engine and the HID port, so the process ends here with `status`
// without destroying any of them (the system ends the loop's thread with it). The standard
// streams, which the loops never use, are flushed; the update log, which the worker may be
// writing this very moment, is flushed under its write lock, so that every record written by
// then is in the file and its last line is whole.
[[noreturn]] void ExitLeavingThreads(int status);

}  // namespace torva
