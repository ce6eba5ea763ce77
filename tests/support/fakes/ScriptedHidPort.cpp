/*
 * Plays a HID port from the interfaces and functions a test sets, and logs what is done to it.
 * Open copies the matching interface into m_open under a new handle, and the attribute, report and
 * misroute calls then go by that copy through LiveDeviceLocked, not by the interface list.
 * Scripts, hooks and the removal callback are copied under m_lock and called after its release, so
 * they may call the port again.
 */
#include "fakes/ScriptedHidPort.h"

#include <algorithm>

namespace torva::testing {

std::optional<std::vector<HidInterfaceInfo>> ScriptedHidPort::Enumerate() {
  std::lock_guard lock(m_lock);
  ++m_enumerateCalls;
  // No value means the enumeration failed, which differs from an empty list, where no device is
  // present. The failed call is counted too.
  if (m_failEnumeration) return std::nullopt;
  std::vector<HidInterfaceInfo> present;
  for (const Interface& item : m_interfaces) {
    present.push_back({item.path, item.vendorId, item.productId});
  }
  return present;
}

// The pointer leads into m_interfaces, so it holds only while the caller keeps m_lock;
// SetInterfaces or Remove could leave it dangling. With duplicate paths the first entry wins.
const ScriptedHidPort::Interface* ScriptedHidPort::FindInterfaceLocked(
    const std::string& path) const {
  const auto found = std::find_if(m_interfaces.begin(), m_interfaces.end(),
                                  [&](const Interface& item) { return item.path == path; });
  return found == m_interfaces.end() ? nullptr : &*found;
}

// Null covers two cases: a handle not in m_open, and one whose interface was removed but which has
// not been closed yet. The caller must hold m_lock.
ScriptedHidPort::OpenDevice* ScriptedHidPort::LiveDeviceLocked(HidHandle handle) {
  const auto found = m_open.find(handle);
  if (found == m_open.end() || !found->second.present) return nullptr;
  return &found->second;
}

HidHandle ScriptedHidPort::Open(const std::string& path) {
  std::lock_guard lock(m_lock);
  // Logged before the checks, so OpenedPaths also lists attempts that failed.
  m_openedPaths.push_back(path);
  const Interface* item = FindInterfaceLocked(path);
  if (item == nullptr || !item->opens) return kInvalidHandle;
  const HidHandle handle = m_nextHandle++;
  // The copy keeps an open handle working after SetInterfaces replaces the list; only Remove
  // clears its present flag. Handles count up from 0x100 and are not reused after a close.
  m_open[handle] = {item->path, item->vendorId, item->productId, item->attributesReadable, true};
  return handle;
}

bool ScriptedHidPort::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  std::lock_guard lock(m_lock);
  const OpenDevice* device = LiveDeviceLocked(handle);
  if (device == nullptr || !device->attributesReadable) return false;
  attributes = {device->vendorId, device->productId};
  return true;
}

bool ScriptedHidPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  SendScript script;
  std::uint64_t call = 0;
  {
    std::lock_guard lock(m_lock);
    // Counted before the checks, so a rejected send uses up a number: if the first send goes to a
    // closed handle, the script's first run gets call 2.
    call = ++m_sendCalls;
    if (LiveDeviceLocked(handle) == nullptr || report.size() != kReportSize) return false;
    Report copy{};
    std::copy(report.begin(), report.end(), copy.begin());
    m_sent.push_back(copy);
    script = m_sendScript;
  }
  // Without a script a send succeeds. The report is already stored, so SentReports includes sends
  // that the script fails.
  return !script || script(call);
}

bool ScriptedHidPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  InputScript script;
  std::uint64_t call = 0;
  {
    std::lock_guard lock(m_lock);
    call = ++m_readCalls;
    if (LiveDeviceLocked(handle) == nullptr) return false;
    script = m_inputScript;
  }
  // The default is the reverse of a send's: without a script a read fails.
  return script && script(call, report);
}

std::optional<std::string> ScriptedHidPort::ControlExchangeMisroute(HidHandle handle) {
  std::lock_guard lock(m_lock);
  const OpenDevice* device = LiveDeviceLocked(handle);
  if (device == nullptr) return std::nullopt;
  const auto it = m_misroutes.find(device->productId);
  // An empty cause counts as none, so setting one takes back an earlier misroute.
  if (it == m_misroutes.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

void ScriptedHidPort::SetMisroute(std::uint16_t productId, std::string cause) {
  std::lock_guard lock(m_lock);
  m_misroutes[productId] = std::move(cause);
}

// The stream exchange is not scripted: discovery and identification never use it.
bool ScriptedHidPort::Write(HidHandle, std::span<const std::uint8_t>) {
  return false;
}
bool ScriptedHidPort::Read(HidHandle, std::span<std::uint8_t>, std::uint32_t) {
  return false;
}

void ScriptedHidPort::Close(HidHandle handle) {
  std::function<void(HidHandle)> hook;
  {
    std::lock_guard lock(m_lock);
    hook = m_closeHook;
  }
  // The hook runs while the handle is still in m_open, so OpenHandles called from it still lists
  // the handle.
  if (hook) hook(handle);
  std::lock_guard lock(m_lock);
  // Logged whether or not the handle was open, so a double close shows up as two entries.
  m_closed.push_back(handle);
  m_open.erase(handle);
}

bool ScriptedHidPort::WatchRemovals(std::function<void()> onRemoval) {
  std::lock_guard lock(m_lock);
  // One callback is kept: a second call replaces the first, and an empty function ends the watch.
  m_onRemoval = std::move(onRemoval);
  return true;
}

void ScriptedHidPort::SetInterfaces(std::vector<Interface> interfaces) {
  std::lock_guard lock(m_lock);
  m_interfaces = std::move(interfaces);
}

void ScriptedHidPort::FailEnumeration(bool fail) {
  std::lock_guard lock(m_lock);
  m_failEnumeration = fail;
}

std::optional<std::string> ScriptedHidPort::SerialOf(const std::string& path) {
  std::lock_guard lock(m_lock);
  const Interface* item = FindInterfaceLocked(path);
  if (item == nullptr || item->serial.empty()) return std::nullopt;
  return item->serial;
}

std::optional<std::string> ScriptedHidPort::PlaceOf(const std::string& path) {
  std::lock_guard lock(m_lock);
  // Counted down before the path is looked at, so a lookup of an unknown path uses one up as well.
  // After FailPlaceLookups(2) the next two calls fail and the third answers.
  if (m_failedPlaceLookups > 0) {
    --m_failedPlaceLookups;
    return std::nullopt;
  }
  const Interface* item = FindInterfaceLocked(path);
  if (item == nullptr || item->place.empty()) return std::nullopt;
  return item->place;
}

void ScriptedHidPort::FailPlaceLookups(std::uint64_t count) {
  std::lock_guard lock(m_lock);
  m_failedPlaceLookups = count;
}

void ScriptedHidPort::Remove(const std::string& path) {
  std::lock_guard lock(m_lock);
  std::erase_if(m_interfaces, [&](const Interface& item) { return item.path == path; });
  // The handles stay in m_open, marked as gone, until they are closed. Listing the same path again
  // does not revive them; it has to be opened anew.
  for (auto& [handle, device] : m_open) {
    if (device.path == path) device.present = false;
  }
}

void ScriptedHidPort::SetInputScript(InputScript script) {
  std::lock_guard lock(m_lock);
  m_inputScript = std::move(script);
}

void ScriptedHidPort::SetAnswer(std::vector<std::uint8_t> bytesFromOne) {
  // Byte 0 and the bytes past the answer keep what the caller had in them. An answer too long for
  // the report is cut: five bytes into a 4-byte report fill positions 1 to 3. This replaces any
  // script set before.
  SetInputScript([answer = std::move(bytesFromOne)](std::uint64_t, std::span<std::uint8_t> report) {
    for (std::size_t i = 0; i < answer.size() && i + 1 < report.size(); ++i)
      report[i + 1] = answer[i];
    return true;
  });
}

void ScriptedHidPort::SetSendScript(SendScript script) {
  std::lock_guard lock(m_lock);
  m_sendScript = std::move(script);
}

void ScriptedHidPort::SetCloseHook(std::function<void(HidHandle)> hook) {
  std::lock_guard lock(m_lock);
  m_closeHook = std::move(hook);
}

void ScriptedHidPort::NotifyRemoval() {
  std::function<void()> onRemoval;
  {
    std::lock_guard lock(m_lock);
    onRemoval = m_onRemoval;
  }
  if (onRemoval) onRemoval();
}

std::vector<Report> ScriptedHidPort::SentReports() const {
  std::lock_guard lock(m_lock);
  return m_sent;
}

std::vector<std::string> ScriptedHidPort::OpenedPaths() const {
  std::lock_guard lock(m_lock);
  return m_openedPaths;
}

std::vector<HidHandle> ScriptedHidPort::ClosedHandles() const {
  std::lock_guard lock(m_lock);
  return m_closed;
}

std::uint64_t ScriptedHidPort::EnumerateCalls() const {
  std::lock_guard lock(m_lock);
  return m_enumerateCalls;
}

std::uint64_t ScriptedHidPort::ReadCalls() const {
  std::lock_guard lock(m_lock);
  return m_readCalls;
}

std::set<HidHandle> ScriptedHidPort::OpenHandles() const {
  std::lock_guard lock(m_lock);
  std::set<HidHandle> handles;
  for (const auto& entry : m_open) handles.insert(entry.first);
  return handles;
}

bool ScriptedHidPort::Watching() const {
  std::lock_guard lock(m_lock);
  return static_cast<bool>(m_onRemoval);
}

}  // namespace torva::testing
