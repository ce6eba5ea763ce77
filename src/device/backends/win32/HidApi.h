#pragma once

// The Windows HID, SetupAPI and file calls of the Windows HID backend, behind an interface
// so that a test can hold the backend's calls against a table and play what no machine
// shows on demand (a path longer than its buffer, an interface that leaves between the
// enumeration and the open, a read that completes after its wait expired).
#include <windows.h>
// windows.h first: the SetupAPI and HID headers take their types from it.
#include <cfgmgr32.h>
#include <setupapi.h>

// mingw-w64 declares the HidD_ functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

namespace torva::win32 {

class HidApi {
 public:
  virtual ~HidApi() = default;

  virtual void GetHidGuid(GUID& guid) = 0;
  // SetupDiGetClassDevsA(guid, no enumerator, no window, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).
  virtual HDEVINFO GetClassDevs(const GUID& guid) = 0;
  virtual BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& guid, DWORD index,
                                    SP_DEVICE_INTERFACE_DATA& data) = 0;
  // SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, device): `device`
  // (may be null) receives the device node of the interface.
  virtual BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                        DWORD* required, SP_DEVINFO_DATA* device) = 0;
  virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;

  // Where an interface's device sits, for the place of a path: the interface opened into a
  // set of its own, then the device tree upwards from its device node.
  // SetupDiCreateDeviceInfoList(no setup class, no window): a set that takes a device of any
  // setup class (the HID interface class is not one).
  virtual HDEVINFO CreateDeviceInfoList() = 0;
  // SetupDiOpenDeviceInterfaceA(set, path, no flags, data).
  virtual BOOL OpenDeviceInterface(HDEVINFO set, const char* path,
                                   SP_DEVICE_INTERFACE_DATA& data) = 0;
  // CM_Get_Parent(parent, node, 0).
  virtual CONFIGRET GetParent(DEVINST& parent, DEVINST node) = 0;
  // CM_Get_Device_IDA(node, buffer, length, 0): the instance id, NUL-terminated.
  virtual CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG length) = 0;
  // CM_Get_DevNode_Registry_PropertyA(node, property, no type, buffer, length, 0).
  virtual CONFIGRET GetNodeProperty(DEVINST node, ULONG property, void* buffer, ULONG& length) = 0;

  // CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, no
  // security, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, no template).
  virtual HANDLE OpenDevice(const char* path) = 0;
  virtual BOOL GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) = 0;
  // HidD_GetSerialNumberString: the serial number string as UTF-16, NUL-terminated when it
  // fits; `bytes` is the buffer's size in bytes (at most 4093, as the call requires).
  virtual BOOL GetSerialNumberString(HANDLE device, wchar_t* buffer, ULONG bytes) = 0;
  // HidD_GetPreparsedData, HidP_GetCaps and HidD_FreePreparsedData: the interface's
  // capabilities, its input report length among them. FALSE when any step fails.
  virtual BOOL GetCaps(HANDLE device, HIDP_CAPS& caps) = 0;
  virtual BOOL SetOutputReport(HANDLE device, void* report, ULONG length) = 0;
  virtual BOOL GetInputReport(HANDLE device, void* report, ULONG length) = 0;

  virtual BOOL WriteFile(HANDLE device, const void* bytes, DWORD length,
                         OVERLAPPED& overlapped) = 0;
  virtual BOOL ReadFile(HANDLE device, void* bytes, DWORD length, OVERLAPPED& overlapped) = 0;
  virtual DWORD GetLastError() = 0;
  virtual DWORD WaitForSingleObject(HANDLE object, DWORD ms) = 0;
  virtual BOOL GetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, DWORD& transferred,
                                   BOOL wait) = 0;
  virtual BOOL CancelIoEx(HANDLE device, OVERLAPPED& overlapped) = 0;
  // CreateEventA(no security, manual reset, not signalled, no name).
  virtual HANDLE NewEvent() = 0;
  virtual BOOL CloseHandle(HANDLE object) = 0;

  // Whether these calls land in Wine rather than in Windows (its ntdll exports
  // wine_get_version).
  virtual bool IsWine() = 0;
};

}  // namespace torva::win32
