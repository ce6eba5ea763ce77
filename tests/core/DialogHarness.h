#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ScriptedHidPort.h"
#include "fakes/VirtualClock.h"

namespace torva::testing {

// A dialog whose stages only record that they ran, and can be held inside until released.
class RecordingDialog : public CUpdateFirmwareDlg {
 public:
  struct StageCall {
    int stage = 0;
    const McuImage* image = nullptr;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    // The start request as the stage saw it while running.
    std::uint8_t startRaised = 0;
  };

  using CUpdateFirmwareDlg::CUpdateFirmwareDlg;
  // The loops call the stages through this class, so they must end before it goes away.
  ~RecordingDialog() override { OnClose(); }

  void RunStageOne(const McuImage& image) override;
  void RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) override;

  std::vector<StageCall> StageCalls() const;
  // Stages entered from now on wait inside until ReleaseStages.
  void HoldStages();
  void ReleaseStages();
  bool InStage() const;

 private:
  void Enter(StageCall call);

  mutable std::mutex m_lock;
  std::condition_variable m_released;
  std::vector<StageCall> m_calls;
  bool m_hold = false;
  bool m_inStage = false;
};

// The dialog with its window, HID port and clock. The dialog is declared last, so it is
// destroyed (and its loops stopped) before the objects they use.
struct DialogHarness {
  static constexpr std::uint16_t kVendorId = 0x4E96;
  static constexpr std::uint16_t kAppProduct = 1;
  static constexpr std::uint16_t kOtaProduct = 2;

  explicit DialogHarness(double clockQuantumMs = 0.01);

  // Attaches one device of `productId` whose identification succeeds, and waits until the
  // monitor loop has found and identified it. Returns the open handle (kNoDevice on timeout).
  HidHandle AttachIdentifiedDevice(std::uint16_t productId);
  // Waits (on real time, as a hang guard only) until `condition` holds.
  bool WaitFor(const std::function<bool()>& condition);

  RecordingWindow window;
  ScriptedHidPort hid;
  VirtualClock clock;
  RecordingDialog dialog{window, hid, clock};
};

}  // namespace torva::testing
