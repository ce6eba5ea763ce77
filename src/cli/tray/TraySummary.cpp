#include "cli/tray/TraySummary.h"

#include <algorithm>

#include "cli/run/ProgressText.h"
#include "face/VersionText.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva::cli {
namespace {

constexpr char kPlaceHeading[] = "PLACE";
constexpr char kResultHeading[] = "RESULT";
constexpr char kReasonHeading[] = "MESSAGE";
constexpr char kOfWord[] = " of ";
constexpr char kDevicesEndedWell[] = " devices updated or up to date.";
constexpr std::size_t kResultWidth = 12;
constexpr std::size_t kGap = 2;

}  // namespace

// The extern declaration in the header gives this constant external linkage, which a const at
// namespace scope otherwise lacks.
const char* const kUnknownPlaceWord = "unknown";

std::string CarriedVersionsLine() {
  return FieldLine(Field::kFileVersion,
                   FormatVersionText(CarriedMcuImage().mVersion, CarriedOtaPackage().version));
}

std::string SummaryText(const std::vector<DeviceResult>& results) {
  // Less the terminating null, so the column starts at 5; an "unknown" place widens it to 7, or 9
  // with the gap.
  std::size_t placeWidth = sizeof kPlaceHeading - 1;
  for (const DeviceResult& result : results) {
    placeWidth = std::max(placeWidth, result.place.value_or(kUnknownPlaceWord).size());
  }
  const auto row = [&](const std::string& place, const std::string& word,
                       const std::string& reason) {
    // The reason comes last and is not padded, so its length does not disturb the columns.
    return Padded(place, placeWidth + kGap) + Padded(word, kResultWidth) + reason + "\n";
  };
  const auto well = std::count_if(results.begin(), results.end(), EndedWell);
  std::string text = std::to_string(well) + kOfWord + std::to_string(results.size()) +
                     kDevicesEndedWell + "\n" + row(kPlaceHeading, kResultHeading, kReasonHeading);
  for (const DeviceResult& result : results) {
    text +=
        row(result.place.value_or(kUnknownPlaceWord), ExitStatusName(result.status), result.reason);
  }
  return text;
}

}  // namespace torva::cli
