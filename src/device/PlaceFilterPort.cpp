#include "device/PlaceFilterPort.h"

#include <algorithm>

namespace torva {
namespace {

constexpr std::size_t kLongestPlace = 255;
// A backend's place lookup can fail while the device is still there (udev or the device tree
// busy with another device's change, the emulator's connection refused); it is asked this
// many times before its answer counts as unknown.
constexpr int kPlaceLookups = 3;

}  // namespace

bool IsUsablePlace(std::string_view text) {
  return !text.empty() && text.size() <= kLongestPlace &&
         std::none_of(text.begin(), text.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte < 0x20 || byte == 0x7F;
         });
}

PlaceFilterPort::PlaceFilterPort(HidPort& inner, std::string place)
    : inner_(inner), place_(std::move(place)) {}

PlaceFilterPort::Where PlaceFilterPort::Locate(const std::string& path) {
  for (int lookup = 0; lookup < kPlaceLookups; ++lookup) {
    if (const auto place = inner_.PlaceOf(path)) {
      return *place == place_ ? Where::kHere : Where::kElsewhere;
    }
  }
  return Where::kUnknown;
}

// Asked once: an interface left out of one enumeration is found at the next, and one that
// has no place at all (Bluetooth, uhid) is not asked about again and again at every poll.
bool PlaceFilterPort::Here(const std::string& path) {
  return inner_.PlaceOf(path) == place_;
}

std::optional<std::vector<HidInterfaceInfo>> PlaceFilterPort::Enumerate() {
  auto interfaces = inner_.Enumerate();
  if (interfaces) std::erase_if(*interfaces, [this](const auto& info) { return !Here(info.path); });
  return interfaces;
}

// Asked again at every open, the removal test's included: a path is only ever opened here
// while the backend places it at this port, whoever handed it in. The removal test takes
// a path that does not open for a device that has gone, so a lookup that keeps failing must
// not answer for it: the path last placed here, which names the device that is open now, is
// opened all the same, and only a device that no longer opens is gone.
HidHandle PlaceFilterPort::Open(const std::string& path) {
  return MayOpen(path, Locate(path)) ? inner_.Open(path) : kInvalidHandle;
}

bool PlaceFilterPort::MayOpen(const std::string& path, Where where) {
  std::lock_guard lock(lastPlacedMutex_);
  if (where == Where::kHere) lastPlaced_ = path;
  return where == Where::kHere ||
         (where == Where::kUnknown && !lastPlaced_.empty() && path == lastPlaced_);
}

bool PlaceFilterPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return inner_.GetAttributes(handle, attributes);
}

bool PlaceFilterPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return inner_.SetOutputReport(handle, report);
}

bool PlaceFilterPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return inner_.GetInputReport(handle, report);
}

std::optional<std::string> PlaceFilterPort::ControlExchangeMisroute(HidHandle handle) {
  return inner_.ControlExchangeMisroute(handle);
}

bool PlaceFilterPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return inner_.Write(handle, report);
}

bool PlaceFilterPort::Read(HidHandle handle, std::span<std::uint8_t> report,
                           std::uint32_t timeoutMs) {
  return inner_.Read(handle, report, timeoutMs);
}

void PlaceFilterPort::Close(HidHandle handle) {
  inner_.Close(handle);
}

// Removals elsewhere are heard too; the engine's removal test tells them apart.
bool PlaceFilterPort::WatchRemovals(std::function<void()> onRemoval) {
  return inner_.WatchRemovals(std::move(onRemoval));
}

std::optional<std::string> PlaceFilterPort::PlaceOf(const std::string& path) {
  return Here(path) ? std::optional(place_) : std::nullopt;
}

std::optional<std::string> PlaceFilterPort::SerialOf(const std::string& path) {
  return Here(path) ? inner_.SerialOf(path) : std::nullopt;
}

}  // namespace torva
