#include "device/PlaceFilterPort.h"

#include <algorithm>

namespace torva {
namespace {

constexpr std::size_t kLongestPlace = 255;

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

bool PlaceFilterPort::Here(const std::string& path) {
  const auto place = inner_.PlaceOf(path);
  return place && *place == place_;
}

std::optional<std::vector<HidInterfaceInfo>> PlaceFilterPort::Enumerate() {
  auto interfaces = inner_.Enumerate();
  if (interfaces) std::erase_if(*interfaces, [this](const auto& info) { return !Here(info.path); });
  return interfaces;
}

// Asked again at every open, the removal test's included: a path is only ever opened here
// while the backend places it at this port, whoever handed it in.
HidHandle PlaceFilterPort::Open(const std::string& path) {
  return Here(path) ? inner_.Open(path) : kInvalidHandle;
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

}  // namespace torva
