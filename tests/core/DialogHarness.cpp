#include "DialogHarness.h"

namespace torva::testing {

void RecordingDialog::RunStageOne(const McuImage& image) {
  Enter({.stage = 1, .image = &image, .startRaised = m_bStartUpdate.load()});
}

void RecordingDialog::RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) {
  Enter({.stage = 2, .bytes = bytes, .length = length, .startRaised = m_bStartUpdate.load()});
}

void RecordingDialog::Enter(StageCall call) {
  std::unique_lock lock(m_lock);
  m_calls.push_back(call);
  m_inStage = true;
  m_released.wait(lock, [this] { return !m_hold; });
  m_inStage = false;
}

std::vector<RecordingDialog::StageCall> RecordingDialog::StageCalls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

void RecordingDialog::HoldStages() {
  std::lock_guard lock(m_lock);
  m_hold = true;
}

void RecordingDialog::ReleaseStages() {
  {
    std::lock_guard lock(m_lock);
    m_hold = false;
  }
  m_released.notify_all();
}

bool RecordingDialog::InStage() const {
  std::lock_guard lock(m_lock);
  return m_inStage;
}

DialogHarness::DialogHarness(double clockQuantumMs) {
  clock.SetQuantum(clockQuantumMs);
}

bool DialogHarness::WaitFor(const std::function<bool()>& condition) {
  return window.WaitUntil(condition);
}

HidHandle DialogHarness::AttachIdentifiedDevice(std::uint16_t productId) {
  // Byte 1 accepts the version offer; bytes 5..6 carry the expected flash id 0x011F.
  hid.SetAnswer({0x01, 0x00, 0x00, 0x00, 0x01, 0x1F});
  hid.SetInterfaces({{.path = "/dev/hidraw-test", .vendorId = kVendorId, .productId = productId}});
  // Identification runs with the report lock held and the device published; once the lock
  // is free again with a device open, the monitor loop has nothing more to do with it.
  const bool identified = WaitFor([this] {
    if (dialog.m_hDevice.load() == kNoDevice) return false;
    std::unique_lock lock(dialog.m_reportLock, std::try_to_lock);
    return lock.owns_lock();
  });
  return identified ? dialog.m_hDevice.load() : kNoDevice;
}

}  // namespace torva::testing
