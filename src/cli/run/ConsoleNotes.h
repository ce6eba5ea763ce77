#pragma once

namespace torva::cli {

// The console's own lines that end a run without a message box, shared by a run for one
// device and by --list and --all.
inline constexpr char kNoDeviceNote[] = "No device found.";
inline constexpr char kNotReadyNote[] = "The device found can't be updated now.";
inline constexpr char kNoAnswerNote[] = "The device found does not answer.";
inline constexpr char kInterruptedNote[] = "Interrupted.";

}  // namespace torva::cli
