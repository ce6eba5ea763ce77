#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/Clock.h"
#include "log/UpdateLogStream.h"

namespace torva {

// The log switch: 0 at start, set once by the monitor loop, never cleared.
extern std::atomic<std::uint8_t> g_bLogEnabled;
// The stream stage two keeps open while it serves the package.
extern UpdateLogStream g_logStream;

// The log's file name, appended to the log's directory.
inline constexpr char kUpdateLogName[] = "/update.log";

// Appends `text` and a line feed to the log when logging is on; empties the file first when
// `emptyFirst` is not 0. Opens and closes the file for every record; failures are silent.
void WriteLogLine(const char* fileName, const std::string& text, int emptyFirst);

// The full path of `fileName` in the log's directory (ChooseLogDirectory): beside the running
// executable when that may be written, else in the user's state directory. Empty when
// neither can hold it.
std::string LogPath(const char* fileName);

// hour:minute:second:millisecond, decimal without leading zeros (9:5:7:42).
std::string FormatTimeStamp(const LocalTime& time);

// Names the log `name` (a plain file name, "update-1-2-20270103T214007042Z.log") in its
// directory instead of update.log: each unit's run of a station or a tray keeps its own.
// Called once at start, before any thread exists.
void SetLogFileName(const std::string& name);

// Tests only: puts the log in `directory` instead of beside the executable ("" restores).
void SetLogDirectoryForTesting(const std::string& directory);

}  // namespace torva
