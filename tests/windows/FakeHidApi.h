#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win32/HidApi.h"

namespace torva::wintest {

// The Windows HID calls played from a script and written down as they are made, one line a
// call with the arguments that matter, so that a test can hold them against a table.
class FakeHidApi final : public win32::HidApi {
 public:
  // What the script holds.
  std::vector<std::string> paths;  // the interfaces present, in order
  int brokenDetail = -1;           // this interface's detail fails on the second call
  int unterminated = -1;           // this interface's path has no terminator
  bool classDevsFail = false;
  bool openFails = false;
  BOOL transferDone = FALSE;         // WriteFile/ReadFile complete at once
  DWORD waitResult = WAIT_OBJECT_0;  // what the wait for a pending transfer gives
  BOOL resultAfterCancel = FALSE;    // the transfer completed before the cancel took hold
  DWORD transferred = 65;
  bool capsFail = false;
  USHORT inputReportLength = 65;    // HIDP_CAPS.InputReportByteLength
  std::vector<std::uint8_t> input;  // what a read puts into its buffer, as far as it fits
  bool holdWait = false;            // the wait blocks until Release()
  DWORD reportCallError = 0;        // not 0: HidD_Set/GetOutputReport fail with this error
  bool wine = false;                // the calls land in Wine
  std::wstring serialNumber;        // what HidD_GetSerialNumberString gives; empty: it fails
  // The device tree: each interface's device node (by the index of its path), and the nodes
  // with their instance ids, parents and properties.
  struct Node {
    std::string id;
    DEVINST parent = 0;
    std::string locationPaths{};  // each path followed by its NUL; empty: none kept
    std::optional<DWORD> address{};
  };
  std::vector<DEVINST> interfaceNodes;
  std::map<DEVINST, Node> nodes;

  // What was seen.
  std::vector<std::string> Calls();
  const void* lastTransferBuffer = nullptr;
  HANDLE lastOverlappedEvent = nullptr;
  void Release();

  static HANDLE File() { return reinterpret_cast<HANDLE>(0x100); }
  static HANDLE Event() { return reinterpret_cast<HANDLE>(0x200); }

  void GetHidGuid(GUID& guid) override;
  HDEVINFO GetClassDevs(const GUID& guid) override;
  BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& guid, DWORD index,
                            SP_DEVICE_INTERFACE_DATA& data) override;
  BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                DWORD* required, SP_DEVINFO_DATA* device) override;
  BOOL DestroyDeviceInfoList(HDEVINFO set) override;
  HDEVINFO CreateDeviceInfoList() override;
  BOOL OpenDeviceInterface(HDEVINFO set, const char* path, SP_DEVICE_INTERFACE_DATA& data) override;
  CONFIGRET GetParent(DEVINST& parent, DEVINST node) override;
  CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG length) override;
  CONFIGRET GetNodeProperty(DEVINST node, ULONG property, void* buffer, ULONG& length) override;
  HANDLE OpenDevice(const char* path) override;
  BOOL GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) override;
  BOOL GetSerialNumberString(HANDLE device, wchar_t* buffer, ULONG bytes) override;
  BOOL GetCaps(HANDLE device, HIDP_CAPS& caps) override;
  BOOL SetOutputReport(HANDLE device, void* report, ULONG length) override;
  BOOL GetInputReport(HANDLE device, void* report, ULONG length) override;
  BOOL WriteFile(HANDLE device, const void* bytes, DWORD length, OVERLAPPED& overlapped) override;
  BOOL ReadFile(HANDLE device, void* bytes, DWORD length, OVERLAPPED& overlapped) override;
  DWORD GetLastError() override;
  DWORD WaitForSingleObject(HANDLE object, DWORD ms) override;
  BOOL GetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, DWORD& count, BOOL wait) override;
  BOOL CancelIoEx(HANDLE device, OVERLAPPED& overlapped) override;
  HANDLE NewEvent() override;
  BOOL CloseHandle(HANDLE object) override;
  // A question about the system, not a HID call: not written down.
  bool IsWine() override { return wine; }

 private:
  void Note(const std::string& call);
  BOOL Transfer(const char* name, const void* bytes, DWORD length, OVERLAPPED& overlapped);

  std::mutex mutex_;
  std::condition_variable released_;
  BOOL ReportCallResult();
  bool release_ = false;
  std::vector<std::string> calls_;
  DWORD lastError_ = 0;
  bool cancelled_ = false;
};

}  // namespace torva::wintest
