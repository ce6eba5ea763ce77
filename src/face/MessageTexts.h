#pragma once

// Message texts and captions shown from more than one place (the stages, the monitor loop, the
// front ends). A text that one place alone shows stays next to the code that shows it.
namespace torva {

inline constexpr char kCaptionError[] = "Error";
inline constexpr char kCaptionUpdate[] = "Update";

// Shown when neither the microcontroller nor the SoC is behind the carried payloads.
inline constexpr char kUpToDateText[] =
    "Device version is equal or higher than File version\nCan't be Updated!";
// Shown when the SoC has accepted the package, or when stage one has just programmed a device
// whose SoC needs nothing more.
inline constexpr char kUpdateOkText[] = "Update OK,please plug out your device!";
// Shown when stage two gives up, or when the device has not come back in OTA mode; the user
// must re-plug before trying again.
inline constexpr char kUpdateFailedText[] = "Update failed,please plug out and try again!";

// Shown by the dialogs when the HID layer cannot start (the system refused it, or the emulator
// named in TORVA_HID_EMULATOR is not there): nothing could ever be found.
inline constexpr char kNoHidLayerText[] = "Cannot reach the HID layer.";

}  // namespace torva
