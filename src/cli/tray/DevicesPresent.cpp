#include "cli/tray/DevicesPresent.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "device/DeviceIds.h"
#include "device/PlaceFilterPort.h"

namespace torva::cli {
namespace {

bool IsDevice(const HidInterfaceInfo& info) {
  return info.vendorId == kDeviceVendorId &&
         (info.productId == kApplicationModeProductId || info.productId == kOtaModeProductId);
}

bool IsDigit(char c) {
  // isdigit is undefined for negative values, which a plain char may hold, hence the cast.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::size_t DigitRunEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// A run of digits without its leading zeros, so that runs of equal value are equal texts.
std::string_view WithoutLeadingZeros(std::string_view run) {
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

// Devices with a place come before those without. Two without one count as equal, so the stable
// sort leaves them in the order they were enumerated.
bool DeviceBefore(const PresentDevice& a, const PresentDevice& b) {
  if (!a.place || !b.place) return a.place.has_value() && !b.place.has_value();
  return PlaceBefore(*a.place, *b.place);
}

}  // namespace

bool PresentDevice::OtaMode() const {
  return productId == kOtaModeProductId;
}

// Orders "1-2" before "1-10", where plain text order would not. Digit runs are never converted to
// integers, so a run of any length is compared without overflow.
bool PlaceBefore(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t aEnd = DigitRunEnd(a, i), bEnd = DigitRunEnd(b, j);
      const std::string_view x = WithoutLeadingZeros(std::string_view(a).substr(i, aEnd - i));
      const std::string_view y = WithoutLeadingZeros(std::string_view(b).substr(j, bEnd - j));
      // With the leading zeros gone, the shorter run is the smaller number: "2" comes before "10".
      // Runs of equal length compare as text.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = aEnd;
      j = bEnd;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One text has run out, so the one with less left goes first: "1-2" before "1-2.1". "1-02" and
  // "1-2" both end here, and neither comes before the other.
  return a.size() - i < b.size() - j;
}

// A place that could not travel to a torva-update of its own is as good as none.
std::optional<std::vector<PresentDevice>> DevicesPresent(HidPort& hid, bool withSerials) {
  const auto interfaces = hid.Enumerate();
  if (!interfaces) return std::nullopt;
  std::vector<PresentDevice> devices;
  std::set<std::string> seen;
  for (const HidInterfaceInfo& info : *interfaces) {
    if (!IsDevice(info)) continue;
    auto place = hid.PlaceOf(info.path);
    if (place && !IsUsablePlace(*place)) place.reset();
    if (place && !seen.insert(*place).second) continue;
    devices.push_back(
        {place, info.productId, withSerials ? hid.SerialOf(info.path) : std::nullopt, info.path});
  }
  std::stable_sort(devices.begin(), devices.end(), DeviceBefore);
  return devices;
}

// Keeps the order of `devices` but skips those without a place, so the indexes of the two lists
// may differ.
std::vector<std::string> PlacesOf(const std::vector<PresentDevice>& devices) {
  std::vector<std::string> places;
  for (const PresentDevice& device : devices) {
    if (device.place) places.push_back(*device.place);
  }
  return places;
}

}  // namespace torva::cli
