#include "cli/tray/DeviceList.h"

#include <algorithm>
#include <iomanip>

#include "cli/run/ConsoleNotes.h"
#include "cli/run/JsonNames.h"
#include "cli/run/JsonReporter.h"
#include "cli/run/ProgramVersion.h"
#include "cli/tray/DevicesPresent.h"
#include "cli/tray/TraySummary.h"

namespace torva::cli {
namespace {

constexpr char kPlaceHeading[] = "PLACE";
constexpr char kModeHeading[] = "MODE";
constexpr char kProductHeading[] = "PRODUCT";
constexpr char kSerialHeading[] = "SERIAL";
// A device without a USB serial number, in the table.
constexpr char kNoSerialWord[] = "-";
constexpr int kProductWidth = 9;
constexpr char kNoEnumeration[] = "The HID devices cannot be listed.";
constexpr int kModeWidth = 13;

void PrintTable(const std::vector<PresentDevice>& devices, std::ostream& out) {
  std::size_t placeWidth = sizeof kPlaceHeading - 1;
  for (const PresentDevice& device : devices) {
    placeWidth = std::max(placeWidth, device.place.value_or(kUnknownPlaceWord).size());
  }
  const auto row = [&](const std::string& place, std::string_view mode, const std::string& id,
                       const std::string& serial) {
    out << std::left << std::setw(static_cast<int>(placeWidth + 2)) << place
        << std::setw(kModeWidth) << mode << std::setw(kProductWidth) << id << serial << '\n';
  };
  row(kPlaceHeading, kModeHeading, kProductHeading, kSerialHeading);
  for (const PresentDevice& device : devices) {
    row(device.place.value_or(kUnknownPlaceWord), ModeName(device.OtaMode()),
        UsbIdWord(device.productId), device.serial.value_or(kNoSerialWord));
  }
}

void PrintJson(const std::vector<PresentDevice>& devices, std::ostream& out) {
  const auto start = RealSteadyNow();
  for (const PresentDevice& device : devices) {
    JsonReporter(out, RealSteadyNow, start, device.place)
        .Present(device.OtaMode(), device.productId, device.serial);
  }
}

// A line about no one device: a "note" without a place, or the text itself.
void PrintNote(const char* text, std::ostream& out, bool json) {
  if (json) {
    JsonReporter(out, RealSteadyNow, RealSteadyNow(), std::nullopt).Note(text);
  } else {
    out << text << '\n';
  }
}

}  // namespace

ExitStatus ListDevices(HidPort& hid, std::ostream& out, bool json) {
  const auto devices = DevicesPresent(hid);
  if (!devices) {
    PrintNote(kNoEnumeration, out, json);
  } else if (devices->empty()) {
    PrintNote(kNoDeviceNote, out, json);
  } else if (json) {
    PrintJson(*devices, out);
  } else {
    PrintTable(*devices, out);
  }
  out << std::flush;
  if (!devices) return kExitFailed;
  return devices->empty() ? kExitNoDevice : kExitUpdated;
}

}  // namespace torva::cli
