#include "cli/tray/UnitRun.h"

#include <cctype>

#include "cli/tray/ChildEvents.h"
#include "cli/tray/UtcTime.h"

namespace torva::cli {
namespace {

constexpr char kNoOwnPath[] = "this program's own path cannot be told";

constexpr char kPortArgument[] = "--port=";
constexpr char kEmulatorArgument[] = "--emulator=";
constexpr char kJsonArgument[] = "--json";
constexpr char kForceArgument[] = "--force";
constexpr char kLogArgument[] = "--log";
constexpr char kLogNameArgument[] = "--log-name=";
constexpr char kLogNameStart[] = "update-";
constexpr char kLogNameEnd[] = ".log";
constexpr char kWaitArgument[] = "--wait";
// Each run looks for a device that is there already; one it cannot update is told within
// this wait, instead of being waited on for ever. Long enough for a loaded machine to find
// and identify a device that can be updated (a run waits on while it identifies one).
constexpr char kChildWaitSeconds[] = "10";

}  // namespace

std::string UnitLogName(const std::string& place, std::chrono::system_clock::time_point started) {
  std::string name = kLogNameStart;
  for (const char c : place) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
    name += kept ? c : '_';
  }
  return name + "-" + CompactUtcTimestamp(started) + kLogNameEnd;
}

std::vector<std::string> UnitRunArguments(const UnitRunOptions& options, const std::string& place) {
  std::vector<std::string> arguments = {kPortArgument + place, kJsonArgument, kWaitArgument,
                                        kChildWaitSeconds};
  if (options.force) arguments.push_back(kForceArgument);
  if (options.log) {
    arguments.push_back(kLogArgument);
    arguments.push_back(kLogNameArgument + UnitLogName(place, std::chrono::system_clock::now()));
  }
  if (!options.emulatorAddress.empty()) {
    arguments.push_back(kEmulatorArgument + options.emulatorAddress);
  }
  return arguments;
}

std::optional<DeviceResult> StartUnitRun(ChildRuns& children, std::size_t index,
                                         const UnitRunOptions& options, const std::string& place,
                                         TrayDevice& device) {
  const auto self = OwnProgramPath();
  std::string error = kNoOwnPath;
  if (self) {
    std::vector<std::string> line = {*self};
    const auto arguments = UnitRunArguments(options, place);
    line.insert(line.end(), arguments.begin(), arguments.end());
    if (children.Start(index, *self, line, error)) return std::nullopt;
  }
  return device.NotStarted(error);
}

std::optional<DeviceResult> TakeUnitEvent(const ChildEvent& event, TrayDevice& device) {
  if (event.kind == ChildEvent::Kind::kEnded) return device.Ended(event.exitStatus);
  if (event.kind == ChildEvent::Kind::kErrorLine || !DecodeChildEvent(event.text, device)) {
    device.ErrorLine(event.text);
  }
  return std::nullopt;
}

}  // namespace torva::cli
