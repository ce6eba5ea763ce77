#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "device/Framing.h"
#include "device/HidPort.h"

namespace torva::testing {

// A HID port whose every answer a test writes down: the interfaces present, whether each
// opens, the result of each send, the bytes of each input report. It keeps every output
// report and every open and close in order. Safe to call from any thread; hooks run without
// the port's lock held.
class ScriptedHidPort : public HidPort {
 public:
  struct Interface {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool opens = true;
    bool attributesReadable = true;
    // What PlaceOf tells of it; empty: the port cannot tell.
    std::string place{};
    // What SerialOf tells of it; empty: it has no serial number.
    std::string serial{};
  };
  // Answers one input report; `call` counts the port's GetInputReport calls from 1. False
  // fails the read.
  using InputScript = std::function<bool(std::uint64_t call, std::span<std::uint8_t> report)>;
  // Decides one send; `call` counts the port's SetOutputReport calls from 1.
  using SendScript = std::function<bool(std::uint64_t call)>;

  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
  bool SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool GetInputReport(HidHandle handle, std::span<std::uint8_t> report) override;
  // What SetMisroute set, for every open handle of a device with that product id.
  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override;
  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override;
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override;
  void Close(HidHandle handle) override;
  bool WatchRemovals(std::function<void()> onRemoval) override;
  std::optional<std::string> PlaceOf(const std::string& path) override;
  std::optional<std::string> SerialOf(const std::string& path) override;

  // Script.
  void SetInterfaces(std::vector<Interface> interfaces);
  void FailEnumeration(bool fail);
  // The next `count` place lookups fail, as a backend's can while the device is there.
  void FailPlaceLookups(std::uint64_t count);
  // An interface that leaves: its open handles fail from now on and its path no longer
  // opens. Does not send a removal notice (see NotifyRemoval).
  void Remove(const std::string& path);
  void SetInputScript(InputScript script);
  // Every read answers these bytes at positions 1.. of the report.
  void SetAnswer(std::vector<std::uint8_t> bytesFromOne);
  void SetSendScript(SendScript script);
  // The open devices of `productId` tell `cause` as their control exchange's misroute; an
  // empty cause: they make control transfers, as every device does until this is set.
  void SetMisroute(std::uint16_t productId, std::string cause);
  // Runs inside Close before the handle is dropped.
  void SetCloseHook(std::function<void(HidHandle)> hook);
  // Calls the function that WatchRemovals was given, if any.
  void NotifyRemoval();

  // Records.
  std::vector<Report> SentReports() const;
  std::vector<std::string> OpenedPaths() const;
  std::vector<HidHandle> ClosedHandles() const;
  std::uint64_t EnumerateCalls() const;
  std::uint64_t ReadCalls() const;
  // Handles opened and not yet closed.
  std::set<HidHandle> OpenHandles() const;
  bool Watching() const;

 private:
  struct OpenDevice {
    std::string path;
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool attributesReadable;
    bool present;
  };
  const Interface* FindInterfaceLocked(const std::string& path) const;
  OpenDevice* LiveDeviceLocked(HidHandle handle);

  mutable std::mutex m_lock;
  std::vector<Interface> m_interfaces;
  bool m_failEnumeration = false;
  std::uint64_t m_failedPlaceLookups = 0;
  HidHandle m_nextHandle = 0x100;
  std::map<HidHandle, OpenDevice> m_open;
  InputScript m_inputScript;
  SendScript m_sendScript;
  std::map<std::uint16_t, std::string> m_misroutes;
  std::function<void(HidHandle)> m_closeHook;
  std::function<void()> m_onRemoval;
  std::vector<Report> m_sent;
  std::vector<std::string> m_openedPaths;
  std::vector<HidHandle> m_closed;
  std::uint64_t m_enumerateCalls = 0;
  std::uint64_t m_sendCalls = 0;
  std::uint64_t m_readCalls = 0;
};

}  // namespace torva::testing
