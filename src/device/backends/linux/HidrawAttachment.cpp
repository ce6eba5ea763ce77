/*
 * Checks and parses the text that ties a hidraw sysfs path to its device, without touching the
 * file system itself. A path is first tested for shape, and only one that passes is fit for
 * deriving its /dev node. Device numbers and HID ids come from attribute text the caller has read,
 * and malformed text yields nullopt rather than a partial result.
 */
#include "HidrawAttachment.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace torva {
namespace {

constexpr std::string_view kDevicesRoot = "/sys/devices/";
constexpr std::string_view kHidrawTail = "/hidraw/hidraw";
constexpr std::string_view kNodeDirectory = "/dev/";
constexpr std::string_view kHidIdKey = "HID_ID=";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A number of `base` that fills `text` and fits `limit`.
std::optional<unsigned long> ParseWhole(const std::string& text, int base, unsigned long limit) {
  // strtoul would skip leading blanks and take a sign, so "-1" would wrap to a huge value; the
  // first character must be a digit.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0' || value > limit) return std::nullopt;
  return value;
}

bool HasDotComponents(const std::string& path) {
  std::istringstream components(path);
  for (std::string component; std::getline(components, component, '/');) {
    if (component == "." || component == "..") return true;
  }
  // An empty component passes the loop above, so doubled slashes are looked for separately.
  return path.find("//") != std::string::npos;
}

}  // namespace

bool IsHidrawAttachmentPath(const std::string& path) {
  // Only digits may follow the last match, so the path must end there: "/hidraw/hidraw0" leaves
  // "0", while "/hidraw/hidraw0/dev" fails.
  const auto tail = path.rfind(kHidrawTail);
  return path.starts_with(kDevicesRoot) && tail != std::string::npos &&
         AllDigits(std::string_view(path).substr(tail + kHidrawTail.size())) &&
         !HasDotComponents(path);
}

std::string HidrawNodeOf(const std::string& path) {
  return std::string(kNodeDirectory) + path.substr(path.rfind('/') + 1);
}

std::optional<DeviceNumber> ParseDeviceNumber(const std::string& text) {
  // Without a newline, find gives npos and the whole text is kept.
  std::string line = text.substr(0, text.find('\n'));
  const auto colon = line.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto major = ParseWhole(line.substr(0, colon), 10, 0xFFFFFFFF);
  const auto minor = ParseWhole(line.substr(colon + 1), 10, 0xFFFFFFFF);
  if (!major || !minor) return std::nullopt;
  return DeviceNumber{static_cast<unsigned>(*major), static_cast<unsigned>(*minor)};
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseHidIds(const std::string& uevent) {
  std::istringstream lines(uevent);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kHidIdKey)) continue;
    std::istringstream fields(line.substr(kHidIdKey.size()));
    std::string bus, vendor, product;
    // The product takes the rest of the line, so a fourth field makes its parse fail.
    // "0003:00004E96:00000001" gives 0x4E96 and 1; the bus must be there but its value is ignored.
    if (!std::getline(fields, bus, ':') || !std::getline(fields, vendor, ':') ||
        !std::getline(fields, product)) {
      return std::nullopt;
    }
    const auto vendorId = ParseWhole(vendor, 16, 0xFFFF);
    const auto productId = ParseWhole(product, 16, 0xFFFF);
    if (!vendorId || !productId) return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(*vendorId), static_cast<std::uint16_t>(*productId)};
  }
  return std::nullopt;
}

}  // namespace torva
