#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torva::ui::station {

// What the window takes from one line of torva-update --station --json. The window reads
// these objects and nothing else of the station: it shows the station, it never drives a
// device.
struct StationEvent {
  enum class Kind {
    // A unit has arrived at `place` and its run starts; `serial` its USB serial number.
    kArrival,
    // A stage of the unit's update starts: `stage` 1 (the microcontroller) or 2 (the SoC).
    kStage,
    // The unit's bar: `position` of `range`.
    kProgress,
    // A message box or a note of the unit's run (`place` set) or of the station's own (none):
    // `text`.
    kText,
    // How a unit's run ended (`place` set), or the whole station (none): `status`, `cause`.
    kOutcome,
    // The running count: `updated`, `upToDate`, `failed`.
    kCounts,
    // The unit at `place` has left; its port is free.
    kFreed,
    // The station has taken its `stops`th stop request.
    kStopTaken,
    // A kind the window has no use for (the fields, the summary, a kind added later).
    kOther,
  };

  Kind kind = Kind::kOther;
  std::optional<std::string> place;
  std::optional<std::string> serial;
  int stage = 0;
  long long position = 0;
  long long range = 0;
  std::string text;
  long long status = 0;
  std::string cause;
  long long updated = 0;
  long long upToDate = 0;
  long long failed = 0;
  long long stops = 0;
};

// The event on `line`, or nullopt when the line is not one the station writes: not a JSON
// object, no "event", or a member the kind needs missing or of the wrong type.
std::optional<StationEvent> ParseStationLine(std::string_view line);

}  // namespace torva::ui::station
