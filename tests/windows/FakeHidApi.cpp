/*
 * Answers each Win32 HID, SetupAPI and configuration manager call from the public script fields,
 * touching no real device. Nearly every call first notes itself as a line of text, then picks its
 * answer, so failing calls are on record too. Interface lookups work by position in paths, and the
 * tree queries by node number in nodes. A transfer leaves lastError_ and cancelled_ behind for the
 * wait, cancel and result calls that follow it. The mutex covers only calls_ and release_, so a
 * test sets the script before it starts a second thread.
 */
#include "FakeHidApi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>

namespace torva::wintest {
namespace {

const HDEVINFO kSet = reinterpret_cast<HDEVINFO>(0x300);
constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// Records hold a word instead of an address; "other" marks a handle that is neither File() nor
// Event().
std::string Name(HANDLE object) {
  if (object == FakeHidApi::File()) return "file";
  if (object == FakeHidApi::Event()) return "event";
  return "other";
}

}  // namespace

// Returns a copy taken under the lock, so a test can poll it while another thread is still making
// calls.
std::vector<std::string> FakeHidApi::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// release_ stays true from here on, so later waits pass straight through even with holdWait set.
void FakeHidApi::Release() {
  std::lock_guard lock(mutex_);
  release_ = true;
  released_.notify_all();
}

// Takes mutex_ itself, and std::mutex is not recursive: call it before locking, as
// WaitForSingleObject does.
void FakeHidApi::Note(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

void FakeHidApi::GetHidGuid(GUID& guid) {
  guid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

HDEVINFO FakeHidApi::GetClassDevs(const GUID&) {
  Note("SetupDiGetClassDevsA");
  return classDevsFail ? INVALID_HANDLE_VALUE : kSet;
}

BOOL FakeHidApi::EnumDeviceInterfaces(HDEVINFO, const GUID&, DWORD index,
                                      SP_DEVICE_INTERFACE_DATA& data) {
  Note("SetupDiEnumDeviceInterfaces " + std::to_string(index) + " cbSize " +
       std::to_string(data.cbSize));
  if (index >= paths.size()) {
    lastError_ = ERROR_NO_MORE_ITEMS;
    return FALSE;
  }
  // Reserved carries the index to GetDeviceInterfaceDetail, which has no other way to tell which
  // path is meant.
  data.Reserved = index;
  return TRUE;
}

BOOL FakeHidApi::GetDeviceInterfaceDetail(HDEVINFO, SP_DEVICE_INTERFACE_DATA& data,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                          DWORD* required, SP_DEVINFO_DATA* device) {
  const int index = static_cast<int>(data.Reserved);
  const std::string& path = paths[static_cast<std::size_t>(index)];
  const DWORD terminator = index == unterminated ? 0 : 1;
  // The path starts at offset 4, so 10 characters need 4 + 10 + 1 = 15 bytes, or 14 for the
  // unterminated interface.
  const DWORD needed = kPathOffset + static_cast<DWORD>(path.size()) + terminator;
  Note("SetupDiGetDeviceInterfaceDetailA " + std::to_string(index) + " size " +
       std::to_string(size) + (detail ? " cbSize " + std::to_string(detail->cbSize) : "") +
       (device ? " device cbSize " + std::to_string(device->cbSize) : ""));
  // The sizing call fails by design and reports the size, even for brokenDetail, whose failure
  // therefore shows only on the second call.
  if (detail == nullptr) {
    if (required) *required = needed;
    lastError_ = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  if (index == brokenDetail || size < needed) return FALSE;
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + terminator);
  // interfaceNodes may be shorter than paths; DevInst then keeps what the caller put there.
  if (device != nullptr && static_cast<std::size_t>(index) < interfaceNodes.size()) {
    device->DevInst = interfaceNodes[static_cast<std::size_t>(index)];
  }
  return TRUE;
}

HDEVINFO FakeHidApi::CreateDeviceInfoList() {
  Note("SetupDiCreateDeviceInfoList");
  return classDevsFail ? INVALID_HANDLE_VALUE : kSet;
}

BOOL FakeHidApi::OpenDeviceInterface(HDEVINFO, const char* path, SP_DEVICE_INTERFACE_DATA& data) {
  Note(std::string("SetupDiOpenDeviceInterfaceA ") + path + " cbSize " +
       std::to_string(data.cbSize));
  for (std::size_t index = 0; index < paths.size(); ++index) {
    // The comparison is exact, including case, and the first of two equal paths wins.
    if (paths[index] != path) continue;
    data.Reserved = index;
    return TRUE;
  }
  lastError_ = ERROR_NO_SUCH_DEVICE_INTERFACE;
  return FALSE;
}

CONFIGRET FakeHidApi::GetParent(DEVINST& parent, DEVINST node) {
  Note("CM_Get_Parent " + std::to_string(node));
  const auto found = nodes.find(node);
  // Parent 0 marks the top of the tree, so a walk upwards ends here just as it does at an unknown
  // node.
  if (found == nodes.end() || found->second.parent == 0) return CR_NO_SUCH_DEVNODE;
  parent = found->second.parent;
  return CR_SUCCESS;
}

CONFIGRET FakeHidApi::GetDeviceId(DEVINST node, char* buffer, ULONG length) {
  Note("CM_Get_Device_IDA " + std::to_string(node));
  const auto found = nodes.find(node);
  if (found == nodes.end()) return CR_NO_SUCH_DEVNODE;
  const std::string& id = found->second.id;
  if (id.size() + 1 > length) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return CR_SUCCESS;
}

CONFIGRET FakeHidApi::GetNodeProperty(DEVINST node, ULONG property, void* buffer, ULONG& length) {
  const bool locations = property == CM_DRP_LOCATION_PATHS;
  Note("CM_Get_DevNode_Registry_PropertyA " + std::to_string(node) +
       (locations                    ? " LOCATION_PATHS "
        : property == CM_DRP_ADDRESS ? " ADDRESS "
                                     : " other ") +
       std::to_string(length));
  const auto found = nodes.find(node);
  if (found == nodes.end()) return CR_NO_SUCH_DEVNODE;
  const Node& item = found->second;
  // This check must come before the value is built, because address is dereferenced there without
  // another test. Anything but LOCATION_PATHS is answered from address.
  if (locations ? item.locationPaths.empty() : !item.address) return CR_NO_SUCH_VALUE;
  // The extra NUL ends the list: two paths "A" and "B" are kept as A, NUL, B, NUL and go out as 5
  // bytes. An address goes out as its 4 raw bytes.
  const std::string value =
      locations ? item.locationPaths + '\0'
                : std::string(reinterpret_cast<const char*>(&*item.address), sizeof(DWORD));
  if (value.size() > length) return CR_BUFFER_SMALL;
  std::memcpy(buffer, value.data(), value.size());
  length = static_cast<ULONG>(value.size());
  return CR_SUCCESS;
}

BOOL FakeHidApi::DestroyDeviceInfoList(HDEVINFO) {
  Note("SetupDiDestroyDeviceInfoList");
  return TRUE;
}

HANDLE FakeHidApi::OpenDevice(const char* path) {
  Note(std::string("CreateFileA ") + path);
  return openFails ? INVALID_HANDLE_VALUE : File();
}

BOOL FakeHidApi::GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) {
  Note("HidD_GetAttributes " + Name(device) + " Size " + std::to_string(attributes.Size));
  // These ids are fixed and do not follow the path that was opened.
  attributes.VendorID = 0x4E96;
  attributes.ProductID = 2;
  return TRUE;
}

BOOL FakeHidApi::GetSerialNumberString(HANDLE device, wchar_t* buffer, ULONG bytes) {
  Note("HidD_GetSerialNumberString " + Name(device) + " " + std::to_string(bytes));
  // The limit is in bytes: with the 2-byte wchar_t of Windows, 10 characters need 22.
  if (serialNumber.empty() || (serialNumber.size() + 1) * sizeof(wchar_t) > bytes) return FALSE;
  std::wcscpy(buffer, serialNumber.c_str());
  return TRUE;
}

BOOL FakeHidApi::GetCaps(HANDLE device, HIDP_CAPS& caps) {
  Note("HidD_GetPreparsedData HidP_GetCaps " + Name(device));
  if (capsFail) return FALSE;
  caps.InputReportByteLength = inputReportLength;
  return TRUE;
}

BOOL FakeHidApi::SetOutputReport(HANDLE device, void*, ULONG length) {
  Note("HidD_SetOutputReport " + Name(device) + " " + std::to_string(length));
  return ReportCallResult();
}

BOOL FakeHidApi::GetInputReport(HANDLE device, void*, ULONG length) {
  Note("HidD_GetInputReport " + Name(device) + " " + std::to_string(length));
  return ReportCallResult();
}

BOOL FakeHidApi::ReportCallResult() {
  if (reportCallError == 0) return TRUE;
  lastError_ = reportCallError;
  return FALSE;
}

BOOL FakeHidApi::Transfer(const char* name, const void* bytes, DWORD length,
                          OVERLAPPED& overlapped) {
  Note(std::string(name) + " file " + std::to_string(length) + " overlapped " +
       Name(overlapped.hEvent));
  lastTransferBuffer = bytes;
  lastOverlappedEvent = overlapped.hEvent;
  // Set in advance, so that a FALSE from transferDone reads as a pending transfer and not as a
  // failed one.
  lastError_ = ERROR_IO_PENDING;
  // A cancel belongs to one transfer; without this reset, the next one would fail in
  // GetOverlappedResult too.
  cancelled_ = false;
  return transferDone;
}

BOOL FakeHidApi::WriteFile(HANDLE, const void* bytes, DWORD length, OVERLAPPED& overlapped) {
  return Transfer("WriteFile", bytes, length, overlapped);
}

BOOL FakeHidApi::ReadFile(HANDLE, void* bytes, DWORD length, OVERLAPPED& overlapped) {
  // The bytes land at once, even if the transfer is reported as pending. With 33 bytes of input
  // and a length of 65, the last 32 stay untouched; the count reported later comes from
  // transferred, not from here.
  std::memcpy(bytes, input.data(), std::min<std::size_t>(input.size(), length));
  return Transfer("ReadFile", bytes, length, overlapped);
}

DWORD FakeHidApi::GetLastError() {
  return lastError_;
}

DWORD FakeHidApi::WaitForSingleObject(HANDLE object, DWORD ms) {
  // Noted before blocking, so a test can see that the wait has been reached. The condition
  // variable gives up the mutex while it waits, which keeps Calls() and Release() usable.
  Note("WaitForSingleObject " + Name(object) + " " + std::to_string(ms));
  std::unique_lock lock(mutex_);
  if (holdWait) released_.wait(lock, [this] { return release_; });
  return waitResult;
}

BOOL FakeHidApi::GetOverlappedResult(HANDLE device, OVERLAPPED&, DWORD& count, BOOL wait) {
  Note("GetOverlappedResult " + Name(device) + (wait ? " wait" : " no-wait"));
  // wait is only recorded and does not block. After a cancel, count stays unset unless the script
  // says the transfer got through first.
  if (cancelled_ && !resultAfterCancel) return FALSE;
  count = transferred;
  return TRUE;
}

BOOL FakeHidApi::CancelIoEx(HANDLE device, OVERLAPPED& overlapped) {
  Note("CancelIoEx " + Name(device) + " overlapped " + Name(overlapped.hEvent));
  cancelled_ = true;
  return TRUE;
}

HANDLE FakeHidApi::NewEvent() {
  Note("CreateEventA");
  return Event();
}

BOOL FakeHidApi::CloseHandle(HANDLE object) {
  Note("CloseHandle " + Name(object));
  return TRUE;
}

}  // namespace torva::wintest
