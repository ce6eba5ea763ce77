#pragma once

namespace torva::ui::station {

// Sizes in pixels, for a 1920x1080 screen read from two metres. There a pixel of a 24-inch
// screen (0.277 mm) subtends 0.48 arc minutes, and ISO 9241-3 asks text to subtend at least
// 16 arc minutes and prefers 20 to 22: 33 to 46 pixels. In a bold sans face capitals are
// 0.73 of the size: the result's are 47 pixels high (22 arc minutes), the place's 35 (17),
// the counts' 32 and the serial number's 26; the stage and the details are read from nearer,
// once the colour and the word have said there is something to read.
inline constexpr int kResultPixels = 64;
inline constexpr int kPlacePixels = 48;
inline constexpr int kSerialPixels = 36;
inline constexpr int kCountsPixels = 44;
inline constexpr int kStagePixels = 28;
inline constexpr int kDetailPixels = 22;
inline constexpr int kStatusPixels = 24;
inline constexpr int kBarPixels = 36;

// A colour as 0xRRGGBB.
struct Look {
  unsigned background;
  unsigned text;
};

// The result's colours: green updated, blue up to date, red failed, amber interrupted; a
// dark slate while a run is in flight and a pale grey before any unit. White on the three
// dark colours and black on amber all have a contrast of at least 4.5:1 (WCAG AA).
inline constexpr Look kUpdatedLook{0x1B7F3B, 0xFFFFFF};
inline constexpr Look kUpToDateLook{0x1F5FA8, 0xFFFFFF};
inline constexpr Look kFailedLook{0xC62828, 0xFFFFFF};
inline constexpr Look kInterruptedLook{0xF2A900, 0x000000};
inline constexpr Look kWorkingLook{0x37474F, 0xFFFFFF};
inline constexpr Look kWaitingLook{0xE0E3E6, 0x37474F};

}  // namespace torva::ui::station
