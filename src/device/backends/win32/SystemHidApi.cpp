#include "HidApi.h"
#include "WinHidPort.h"

namespace torva::win32 {
namespace {

class SystemApi final : public HidApi {
 public:
  void GetHidGuid(GUID& guid) override { ::HidD_GetHidGuid(&guid); }

  HDEVINFO GetClassDevs(const GUID& guid) override {
    return ::SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }

  BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& guid, DWORD index,
                            SP_DEVICE_INTERFACE_DATA& data) override {
    return ::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data);
  }

  BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                DWORD* required, SP_DEVINFO_DATA* device) override {
    return ::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, required, device);
  }

  BOOL DestroyDeviceInfoList(HDEVINFO set) override { return ::SetupDiDestroyDeviceInfoList(set); }

  HDEVINFO CreateDeviceInfoList() override {
    return ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
  }

  BOOL OpenDeviceInterface(HDEVINFO set, const char* path,
                           SP_DEVICE_INTERFACE_DATA& data) override {
    return ::SetupDiOpenDeviceInterfaceA(set, path, 0, &data);
  }

  CONFIGRET GetParent(DEVINST& parent, DEVINST node) override {
    return ::CM_Get_Parent(&parent, node, 0);
  }

  CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG length) override {
    return ::CM_Get_Device_IDA(node, buffer, length, 0);
  }

  // `length` goes in as the buffer's size and comes back as the bytes of the property, which is
  // how HubAndPort checks that it got a whole DWORD.
  CONFIGRET GetNodeProperty(DEVINST node, ULONG property, void* buffer, ULONG& length) override {
    return ::CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, buffer, &length, 0);
  }

  HANDLE OpenDevice(const char* path) override {
    return ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }

  BOOL GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) override {
    return ::HidD_GetAttributes(device, &attributes);
  }
  BOOL GetSerialNumberString(HANDLE device, wchar_t* buffer, ULONG bytes) override {
    return ::HidD_GetSerialNumberString(device, buffer, bytes);
  }

  BOOL GetCaps(HANDLE device, HIDP_CAPS& caps) override {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(device, &preparsed)) return FALSE;
    // The capabilities are copied into `caps`, so the preparsed data can be freed on success and
    // failure alike. The status is compared rather than returned, because HIDP_STATUS_SUCCESS is
    // itself not zero.
    const NTSTATUS status = ::HidP_GetCaps(preparsed, &caps);
    ::HidD_FreePreparsedData(preparsed);
    return status == HIDP_STATUS_SUCCESS;
  }

  BOOL SetOutputReport(HANDLE device, void* report, ULONG length) override {
    return ::HidD_SetOutputReport(device, report, length);
  }

  BOOL GetInputReport(HANDLE device, void* report, ULONG length) override {
    return ::HidD_GetInputReport(device, report, length);
  }

  // The byte count is passed as null because an overlapped transfer may still be running on
  // return; GetOverlappedResult gives it later. FALSE with ERROR_IO_PENDING means started, not
  // failed, and both `bytes` and `overlapped` must then stay alive until the transfer ends.
  BOOL WriteFile(HANDLE device, const void* bytes, DWORD length, OVERLAPPED& overlapped) override {
    return ::WriteFile(device, bytes, length, nullptr, &overlapped);
  }

  BOOL ReadFile(HANDLE device, void* bytes, DWORD length, OVERLAPPED& overlapped) override {
    return ::ReadFile(device, bytes, length, nullptr, &overlapped);
  }

  DWORD GetLastError() override { return ::GetLastError(); }
  DWORD WaitForSingleObject(HANDLE object, DWORD ms) override {
    return ::WaitForSingleObject(object, ms);
  }

  BOOL GetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, DWORD& transferred,
                           BOOL wait) override {
    return ::GetOverlappedResult(device, &overlapped, &transferred, wait);
  }

  // Only asks for this one transfer to be cancelled; it may still complete, so Transfer waits for
  // its end afterwards.
  BOOL CancelIoEx(HANDLE device, OVERLAPPED& overlapped) override {
    return ::CancelIoEx(device, &overlapped);
  }

  // Manual reset keeps the event signalled after a wait has seen it. ReadFile and WriteFile reset
  // it when they start, so one event serves transfer after transfer.
  HANDLE NewEvent() override { return ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  BOOL CloseHandle(HANDLE object) override { return ::CloseHandle(object); }

  bool IsWine() override {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }
};

}  // namespace

// Built at the first call and kept until the program ends, so the reference a WinHidPort stores
// stays valid.
HidApi& SystemHidApi() {
  static SystemApi api;
  return api;
}

}  // namespace torva::win32
