#include "WinHidPort.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "../ReceivedReport.h"
#include "DeviceChangeWatcher.h"
#include "HidApi.h"
#include "UsbPlace.h"
#include "device/FailureCause.h"

namespace torva::win32 {
namespace {

// No detail record is anywhere near this long; a larger size is taken as a fault.
constexpr DWORD kLongestDetail = 32 * 1024;
constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

constexpr char kVendorKey[] = "vid_";
constexpr char kProductKey[] = "pid_";

// The four hexadecimal digits after `key` in `path` (either case), or 0.
std::uint16_t IdAfter(const std::string& path, const char* key) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find(key);
  if (at == std::string::npos || at + std::strlen(key) + 4 > lower.size()) return 0;
  const std::string digits = lower.substr(at + std::strlen(key), 4);
  if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
}

}  // namespace

struct WinHidPort::Device {
  HANDLE file = INVALID_HANDLE_VALUE;
  // Signals the end of an overlapped transfer; there is one at a time, under the lock.
  HANDLE event = nullptr;
  // Reads land here, never in the caller's buffer: exactly one input report of the
  // interface's length. The class driver refuses a shorter buffer, and fills a longer one
  // with as many queued reports as fit, of which the caller would see only the first. Empty
  // when the length could not be had; reads then fail.
  std::vector<std::uint8_t> readBuffer;
};

HidInterfaceInfo InterfaceInfoFromPath(const std::string& path) {
  return {path, IdAfter(path, kVendorKey), IdAfter(path, kProductKey)};
}

WinHidPort::WinHidPort(HidApi& api, std::function<void(const std::string&)> notice)
    : api_(api), wine_(api.IsWine()), notice_(std::move(notice)) {
  GUID hidClass{};
  api_.GetHidGuid(hidClass);
  watcher_ = std::make_unique<DeviceChangeWatcher>(hidClass);
}

WinHidPort::~WinHidPort() {
  watcher_.reset();
  for (HidHandle handle : devices_.Handles()) Close(handle);
}

std::optional<std::vector<HidInterfaceInfo>> WinHidPort::Enumerate() {
  GUID hidClass{};
  api_.GetHidGuid(hidClass);
  const HDEVINFO set = api_.GetClassDevs(hidClass);
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<HidInterfaceInfo> interfaces;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!api_.EnumDeviceInterfaces(set, hidClass, index, data)) break;
    // An interface whose detail can't be had (it left meanwhile, or its path does not fit)
    // is left out; the others are still there to be found.
    if (const auto path = InterfacePath(set, &data, nullptr)) {
      interfaces.push_back(InterfaceInfoFromPath(*path));
    }
  }
  api_.DestroyDeviceInfoList(set);
  return interfaces;
}

std::optional<std::string> WinHidPort::InterfacePath(void* set, void* interfaceData,
                                                     void* deviceData) {
  auto& data = *static_cast<SP_DEVICE_INTERFACE_DATA*>(interfaceData);
  DWORD required = 0;
  // The first call only tells the size; its FALSE is expected.
  api_.GetDeviceInterfaceDetail(set, data, nullptr, 0, &required, nullptr);
  if (required <= kPathOffset || required > kLongestDetail) return std::nullopt;
  // Storage of 8-byte words keeps the record aligned as the system expects.
  std::vector<std::uint64_t> storage((required + sizeof(std::uint64_t) - 1) /
                                     sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!api_.GetDeviceInterfaceDetail(set, data, detail, required, nullptr,
                                     static_cast<SP_DEVINFO_DATA*>(deviceData))) {
    return std::nullopt;
  }
  // A path without its terminator inside the buffer is cut off, and names nothing.
  const std::size_t room = required - kPathOffset;
  const std::size_t length = strnlen(detail->DevicePath, room);
  if (length == 0 || length == room) return std::nullopt;
  return std::string(detail->DevicePath, length);
}

HidHandle WinHidPort::Open(const std::string& path) {
  if (path.empty()) return kInvalidHandle;
  auto device = std::make_unique<Device>();
  device->file = api_.OpenDevice(path.c_str());
  if (device->file == INVALID_HANDLE_VALUE) return kInvalidHandle;
  HIDP_CAPS caps{};
  if (api_.GetCaps(device->file, caps)) device->readBuffer.resize(caps.InputReportByteLength);
  device->event = api_.NewEvent();
  if (device->event == nullptr) {
    api_.CloseHandle(device->file);
    return kInvalidHandle;
  }
  return devices_.Add(std::move(device));
}

bool WinHidPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  return devices_.With(handle, [&](std::unique_ptr<Device>& device) {
    HIDD_ATTRIBUTES read{};
    read.Size = sizeof read;
    if (!api_.GetAttributes(device->file, read)) return false;
    attributes = {read.VendorID, read.ProductID};
    return true;
  });
}

bool WinHidPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return devices_.With(handle, [&](std::unique_ptr<Device>& device) {
    if (report.empty()) return false;
    if (wine_) return RefusedUnderWine();
    // The call takes a buffer it may write to; it gets a copy of the report.
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    return api_.SetOutputReport(device->file, copy.data(), static_cast<ULONG>(copy.size())) ||
           Failed("HidD_SetOutputReport");
  });
}

bool WinHidPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return devices_.With(handle, [&](std::unique_ptr<Device>& device) {
    if (report.empty()) return false;
    if (wine_) return RefusedUnderWine();
    return api_.GetInputReport(device->file, report.data(), static_cast<ULONG>(report.size())) ||
           Failed("HidD_GetInputReport");
  });
}

std::optional<std::string> WinHidPort::ControlExchangeMisroute(HidHandle handle) {
  if (!wine_ || !devices_.Ask(handle, [](std::unique_ptr<Device>&) {})) return std::nullopt;
  return kWineCause;
}

bool WinHidPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return devices_.With(handle, [&](std::unique_ptr<Device>& device) {
    if (report.empty()) return false;
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    const auto written = Transfer(*device, Direction::kWrite, copy.data(),
                                  static_cast<std::uint32_t>(copy.size()), kWriteTimeoutMs);
    return written && *written > 0;
  });
}

// Windows hands over each input report with its report id in byte 0, as the callers want.
bool WinHidPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return devices_.With(handle, [&](std::unique_ptr<Device>& device) {
    std::vector<std::uint8_t>& buffer = device->readBuffer;
    if (report.empty() || buffer.empty()) return false;
    const auto got = Transfer(*device, Direction::kRead, buffer.data(),
                              static_cast<std::uint32_t>(buffer.size()), timeoutMs);
    if (!got) return false;
    return TakeReceived(std::span(buffer).first(std::min<std::size_t>(*got, buffer.size())),
                        report);
  });
}

std::optional<std::uint32_t> WinHidPort::Transfer(Device& device, Direction direction, void* bytes,
                                                  std::uint32_t length, std::uint32_t timeoutMs) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = device.event;
  const BOOL done = direction == Direction::kWrite
                        ? api_.WriteFile(device.file, bytes, length, overlapped)
                        : api_.ReadFile(device.file, bytes, length, overlapped);
  const char* call = direction == Direction::kWrite ? "WriteFile" : "ReadFile";
  if (!done && api_.GetLastError() != ERROR_IO_PENDING) {
    Failed(call);
    return std::nullopt;
  }
  DWORD count = 0;
  if (done || api_.WaitForSingleObject(device.event, timeoutMs) == WAIT_OBJECT_0) {
    if (!api_.GetOverlappedResult(device.file, overlapped, count, FALSE)) {
      Failed(call);
      return std::nullopt;
    }
    return count;
  }
  // The wait expired: cancel, and wait until the transfer has really ended, so that nothing
  // reaches the buffer once this returns. A transfer that completed before the cancel took
  // hold delivered its report, which is kept rather than lost.
  api_.CancelIoEx(device.file, overlapped);
  if (api_.GetOverlappedResult(device.file, overlapped, count, TRUE)) return count;
  NoteFailureCause(std::string("Windows ") + call + ": nothing within " +
                   std::to_string(timeoutMs) + " ms");
  return std::nullopt;
}

bool WinHidPort::Failed(const char* call) {
  NoteFailureCause(std::string("Windows ") + call + ": error " +
                   std::to_string(api_.GetLastError()));
  return false;
}

bool WinHidPort::RefusedUnderWine() {
  NoteFailureCause(kWineCause);
  notice_.Give(kWineNotice);
  return false;
}

void WinHidPort::Close(HidHandle handle) {
  const auto device = devices_.Remove(handle);
  if (!device || !*device) return;
  api_.CloseHandle((*device)->file);
  api_.CloseHandle((*device)->event);
}

// The interface is opened into a set of its own, which gives its device node; a path that
// names nothing present opens nothing.
std::optional<std::string> WinHidPort::PlaceOf(const std::string& path) {
  const HDEVINFO set = api_.CreateDeviceInfoList();
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  const bool found = !path.empty() && api_.OpenDeviceInterface(set, path.c_str(), data) &&
                     InterfacePath(set, &data, &device).has_value();
  api_.DestroyDeviceInfoList(set);
  return found ? UsbPlaceOf(api_, device.DevInst) : std::nullopt;
}

// A USB string descriptor holds at most 126 UTF-16 characters; the call wants room for the
// terminator too.
std::optional<std::string> WinHidPort::SerialOf(const std::string& path) {
  constexpr ULONG kSerialCharacters = 127;
  if (path.empty()) return std::nullopt;
  const HANDLE device = api_.OpenDevice(path.c_str());
  if (device == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring serial(kSerialCharacters + 1, L'\0');
  const BOOL read =
      api_.GetSerialNumberString(device, serial.data(), kSerialCharacters * sizeof(wchar_t));
  api_.CloseHandle(device);
  serial.resize(std::wcslen(serial.c_str()));
  if (!read || serial.empty()) return std::nullopt;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, serial.data(), static_cast<int>(serial.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, serial.data(), static_cast<int>(serial.size()), narrow.data(),
                        size, nullptr, nullptr);
  return narrow;
}

bool WinHidPort::WatchRemovals(std::function<void()> onRemoval) {
  return watcher_->Watch(std::move(onRemoval));
}

}  // namespace torva::win32
