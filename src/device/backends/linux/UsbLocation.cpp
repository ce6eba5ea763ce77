/*
 * Turns the location of a USB device and one of its interfaces into text and back. Parsing peels
 * the text layer by layer: the prefix, three fields split at colons, then the place split at its
 * dash and dots, with each number read by the same strict routine. Any part that fails makes the
 * whole result empty, so a caller gets a complete path or none.
 */
#include "UsbLocation.h"

#include <cctype>
#include <sstream>

namespace torva {
namespace {

constexpr std::string_view kPrefix = "usb:";
constexpr unsigned kMaxAddress = 127;
// USB allows five hubs between the root and a device, so a chain has at most 7 ports.
constexpr std::size_t kMaxPorts = 7;

// A decimal number without a sign, leading zero or anything after it, up to `limit`.
std::optional<unsigned> Decimal(const std::string& text, unsigned limit) {
  // Three digits at most keep the value below 1000, so it cannot overflow. Refusing "05" leaves
  // each number one spelling, so a parsed path formats back to the same text.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  // getline reports no empty part after a final separator: "2." would pass as "2". The added empty
  // part makes Decimal refuse it.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

std::string UsbLocation::Place() const {
  std::string place = std::to_string(bus);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    place += (i == 0 ? '-' : '.') + std::to_string(ports[i]);
  }
  return place;
}

std::optional<UsbPlace> ParseUsbPlace(const std::string& place) {
  const auto dash = place.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const auto bus = Decimal(place.substr(0, dash), 255);
  const auto ports = Split(place.substr(dash + 1), '.');
  if (!bus || *bus == 0 || ports.empty() || ports.size() > kMaxPorts) return std::nullopt;
  UsbPlace parsed{static_cast<std::uint8_t>(*bus), {}};
  for (const std::string& text : ports) {
    // For "1-2.3:1.0" the second part is "3:1", which Decimal refuses at the colon.
    const auto port = Decimal(text, 255);
    if (!port || *port == 0) return std::nullopt;
    parsed.ports.push_back(static_cast<std::uint8_t>(*port));
  }
  return parsed;
}

std::string FormatUsbPath(const UsbInterfacePath& path) {
  return std::string(kPrefix) + path.location.Place() + ':' +
         std::to_string(path.location.address) + ':' + std::to_string(path.interface);
}

std::optional<UsbInterfacePath> ParseUsbPath(const std::string& path) {
  if (!IsUsbPath(path)) return std::nullopt;
  const auto fields = Split(path.substr(kPrefix.size()), ':');
  if (fields.size() != 3) return std::nullopt;
  const auto place = ParseUsbPlace(fields[0]);
  const auto address = Decimal(fields[1], kMaxAddress);
  const auto interface = Decimal(fields[2], 255);
  // Interface 0 is valid, while address 0 is what a device has before the host assigns one.
  if (!place || !address || *address == 0 || !interface) return std::nullopt;
  return UsbInterfacePath{{place->bus, place->ports, static_cast<std::uint8_t>(*address)},
                          static_cast<std::uint8_t>(*interface)};
}

bool IsUsbPath(const std::string& path) {
  return path.starts_with(kPrefix);
}

}  // namespace torva
