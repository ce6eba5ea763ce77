#pragma once

#include <optional>
#include <string>
#include <vector>

namespace torva::cli {

// What the command line asks of torva-update.
struct CliOptions {
  bool help = false;
  bool version = false;
  // Holds Shift at the Update press, so that an up-to-date device is programmed all the same.
  bool force = false;
  // Switches the update log on from the start (with --all and --station: a log for each
  // unit's run).
  bool log = false;
  // With --log: the log's file name in its folder instead of update.log (what --all and
  // --station give each unit's run).
  std::string logName;
  // Every event as a JSON object on a line of its own, and nothing else on standard output.
  bool json = false;
  // Prints why a failed run failed, beyond its message (JSON carries it always).
  bool verbose = false;
  // Socket of torva-device-emu; when empty, TORVA_HID_EMULATOR or real devices are used.
  std::string emulatorPath;
  // How long to wait for a device to appear (with --all: the first); empty means for ever.
  std::optional<double> waitSeconds;
  // Updates the device at this USB place alone ("1-2.3", as --list shows it).
  std::string port;
  // Writes every transfer of the run to this pcapng file; empty means no capture.
  std::string capturePath;
  // Lists the devices present, with place, mode and product id, and updates nothing.
  bool list = false;
  // Updates every device present, each by a torva-update of its own, in parallel.
  bool all = false;
  // Watches for units and updates each as it arrives, each by a torva-update of its own.
  bool station = false;
  // With --station: the ports it is locked to (every --port given); empty: every port.
  std::vector<std::string> stationPorts;
  // With --station: ends after this many units.
  std::optional<std::size_t> maxUnits;
  // Where a record of each unit's run is appended: JSON lines, CSV; empty: not kept.
  std::string resultsPath;
  std::string resultsCsvPath;
  // The station's name in the records; empty: the host's name.
  std::string stationName;
};

struct ParseResult {
  std::optional<CliOptions> options;
  // Why the command line was refused, when `options` is empty.
  std::string error;
};

// Parses the arguments after the program name. Values may follow their option as the next
// argument or after "=" (--wait=5); a repeated option keeps its last value.
ParseResult ParseArguments(const std::vector<std::string>& arguments);

// The text --help prints, including the exit statuses.
std::string UsageText(const std::string& programName);

}  // namespace torva::cli
