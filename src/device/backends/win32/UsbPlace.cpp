#include "UsbPlace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "device/PlaceFilterPort.h"

namespace torva::win32 {
namespace {

constexpr char kUsbEnumerator[] = "USB\\";
// The node of one function of a composite device ("USB\VID_4E96&PID_0001&MI_00\…"); the
// device itself is its parent.
constexpr char kFunctionTag[] = "&MI_";
constexpr char kPortPrefix[] = "#USB(";
constexpr char kPortSuffix[] = ")";
// Instance ids are at most 200 characters (MAX_DEVICE_ID_LEN); location paths are shorter
// than a path buffer by far. A longer answer is not taken.
constexpr ULONG kLongestId = 256;
constexpr ULONG kLongestLocationPaths = 2048;
// A HID node, a function of a composite device, the device: the device is at most two up.
constexpr int kMostStepsUp = 2;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::optional<std::string> InstanceId(HidApi& api, DEVINST node) {
  std::array<char, kLongestId> id{};
  if (api.GetDeviceId(node, id.data(), kLongestId) != CR_SUCCESS) return std::nullopt;
  const std::size_t length = strnlen(id.data(), id.size());
  if (length == 0 || length == id.size()) return std::nullopt;
  return std::string(id.data(), length);
}

// The USB device node above a HID node, going past the node of a composite device's function.
std::optional<DEVINST> UsbDeviceAbove(HidApi& api, DEVINST node) {
  for (int step = 0; step < kMostStepsUp; ++step) {
    DEVINST parent = 0;
    if (api.GetParent(parent, node) != CR_SUCCESS) return std::nullopt;
    const auto id = InstanceId(api, parent);
    if (!id) return std::nullopt;
    const std::string upper = Upper(*id);
    if (!upper.starts_with(kUsbEnumerator)) return std::nullopt;
    if (upper.find(kFunctionTag) == std::string::npos) return parent;
    node = parent;
  }
  return std::nullopt;
}

// The first string of the node's location paths (a list of NUL-terminated strings).
std::optional<std::string> FirstLocationPath(HidApi& api, DEVINST device) {
  std::array<char, kLongestLocationPaths> paths{};
  ULONG length = kLongestLocationPaths;
  if (api.GetNodeProperty(device, CM_DRP_LOCATION_PATHS, paths.data(), length) != CR_SUCCESS) {
    return std::nullopt;
  }
  const std::size_t first = strnlen(paths.data(), std::min<std::size_t>(length, paths.size()));
  if (first == 0 || first >= length) return std::nullopt;
  return std::string(paths.data(), first);
}

// The hub's instance id and the device's port on it, which the device's address is.
std::optional<std::string> HubAndPort(HidApi& api, DEVINST device) {
  DEVINST hub = 0;
  DWORD port = 0;
  ULONG length = sizeof port;
  if (api.GetParent(hub, device) != CR_SUCCESS ||
      api.GetNodeProperty(device, CM_DRP_ADDRESS, &port, length) != CR_SUCCESS ||
      length != sizeof port) {
    return std::nullopt;
  }
  const auto hubId = InstanceId(api, hub);
  if (!hubId) return std::nullopt;
  return *hubId + kPortPrefix + std::to_string(port) + kPortSuffix;
}

}  // namespace

std::optional<std::string> UsbPlaceOf(HidApi& api, DEVINST hidNode) {
  const auto device = UsbDeviceAbove(api, hidNode);
  if (!device) return std::nullopt;
  auto place = FirstLocationPath(api, *device);
  if (!place) place = HubAndPort(api, *device);
  if (!place || !IsUsablePlace(*place)) return std::nullopt;
  return place;
}

}  // namespace torva::win32
