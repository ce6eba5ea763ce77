#include "ui/station/StationCommand.h"

namespace torva::ui::station {
namespace {

constexpr char kStationArgument[] = "--station";
constexpr char kJsonArgument[] = "--json";
constexpr char kPortArgument[] = "--port=";
constexpr char kResultsArgument[] = "--results=";
constexpr char kResultsCsvArgument[] = "--results-csv=";
constexpr char kStationNameArgument[] = "--station-name=";
constexpr char kForceArgument[] = "--force";
constexpr char kLogArgument[] = "--log";

void AddValue(std::vector<std::string>& arguments, const char* option,
              const std::optional<std::string>& value) {
  if (value) arguments.push_back(option + *value);
}

}  // namespace

std::vector<std::string> StationArguments(const StationOptions& options) {
  std::vector<std::string> arguments = {kStationArgument, kJsonArgument};
  for (const std::string& port : options.ports) arguments.push_back(kPortArgument + port);
  AddValue(arguments, kResultsArgument, options.results);
  AddValue(arguments, kResultsCsvArgument, options.resultsCsv);
  AddValue(arguments, kStationNameArgument, options.stationName);
  if (options.force) arguments.push_back(kForceArgument);
  if (options.log) arguments.push_back(kLogArgument);
  return arguments;
}

std::optional<std::string> FindUpdater(const UpdaterLookup& lookup) {
  if (lookup.given) return lookup.given;
  if (!lookup.environment.empty()) return lookup.environment;
  const std::string beside = lookup.ownFolder + "/" + kUpdaterProgram;
  if (!lookup.ownFolder.empty() && lookup.isExecutable(beside)) return beside;
  return lookup.onPath(kUpdaterProgram);
}

}  // namespace torva::ui::station
