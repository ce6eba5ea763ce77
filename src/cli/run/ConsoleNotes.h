#pragma once

namespace torva::cli {

// The console's own lines that end a run without a message box, shared by a run for one
// device and by --list and --all.
inline constexpr char kNoDeviceNote[] = "No device found.";
inline constexpr char kNotReadyNote[] = "The device found can't be updated now.";
inline constexpr char kNoAnswerNote[] = "The device found does not answer.";
inline constexpr char kInterruptedNote[] = "Interrupted.";
// After the hand-over a device came in application mode where the device handed over was to
// come back in OTA mode: at the same place (the hand-over did not take), at another place,
// or at a place that cannot be told. The run cannot go on with it.
inline constexpr char kBackInApplicationModeNote[] =
    "The device came back in application mode after the hand-over.";
inline constexpr char kOtherDeviceAfterHandOverNote[] =
    "Another device in application mode came while the device handed over was re-attaching.";
inline constexpr char kApplicationModeAfterHandOverNote[] =
    "A device in application mode came while the device handed over was re-attaching.";
// --force with a device found in OTA mode and nothing pending (a unit left there by a power
// cut or a program that ended in stage two): the console serves it its package.
inline constexpr char kServingOtaDeviceNote[] =
    "The device is in OTA mode with nothing pending; serving it the SoC package, as --force asks.";
// After such a run's "Update OK": the SoC has taken its package, but a device in OTA mode
// tells nothing of its microcontroller, which a cut in stage one may have left unprogrammed,
// and it stays in OTA mode until it is unplugged. The console cannot say the unit is done.
inline constexpr char kSocAloneNote[] =
    "Only the SoC was updated: in OTA mode the microcontroller cannot be checked. Plug the "
    "device in again and run once more to check it.";

}  // namespace torva::cli
