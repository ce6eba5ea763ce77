#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torva::ui::station {

// What torva-station was asked for on its command line.
struct StationOptions {
  std::vector<std::string> ports;
  std::optional<std::string> results;
  std::optional<std::string> resultsCsv;
  std::optional<std::string> stationName;
  bool force = false;
  bool log = false;
  // The torva-update to run, when given (--updater, or the environment).
  std::optional<std::string> updater;
};

// The arguments of torva-update --station --json for `options`, after the program's path:
// each option and its value in one argument (--port=1-2.1), so that no value, whatever it
// holds, can be taken for an option.
std::vector<std::string> StationArguments(const StationOptions& options);

// How the window finds the torva-update it runs.
struct UpdaterLookup {
  // --updater PATH, or else the environment's TORVA_STATION_UPDATER (empty: not set).
  std::optional<std::string> given;
  std::string environment;
  // The folder of torva-station's own executable.
  std::string ownFolder;
  std::function<bool(const std::string&)> isExecutable;
  // The program of that name on PATH.
  std::function<std::optional<std::string>(const std::string&)> onPath;
};

// The path given, else torva-update beside the window's own executable (an installed
// station runs the console program it came with), else the one on PATH; nullopt: none.
std::optional<std::string> FindUpdater(const UpdaterLookup& lookup);

inline constexpr char kUpdaterProgram[] = "torva-update";
inline constexpr char kUpdaterVariable[] = "TORVA_STATION_UPDATER";

}  // namespace torva::ui::station
