// The identification handshake, in either mode, against a device whose every answer, read
// result and send result come from the fuzz input, held to its rules by IdentifyChecker. A
// record's withdrawal stands for a stop asked for (a signal) once its call has returned.
#include <cstdint>

#include "FuzzInput.h"
#include "FuzzedPort.h"
#include "IdentifyChecker.h"
#include "WatchedClock.h"
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "log/UpdateLog.h"

namespace torva::fuzz {
namespace {

constexpr int kModes = 3;  // 1 is OTA mode; 0 and any other value application mode

// Shape 1: the offer accepted (byte 1 non-zero); 2: the device's information with the
// right flash id and any versions; 3: the information with any flash id.
Report Answer(std::uint8_t shape, const ShapeParams& params) {
  Report answer{};
  PutCommandWord(answer, shape == 1 ? CMD_ERASE : CMD_GET_INFO);
  answer[1] = static_cast<std::uint8_t>(params[0] | 1);
  for (std::size_t i = 0; i < 10; ++i) answer[7 + i] = params[2 + i];
  answer[5] = shape == 2 ? 0x01 : params[0];
  answer[6] = shape == 2 ? 0x1F : params[1];
  return answer;
}

void RunOnce(FuzzInput& input) {
  const int mode = input.U8() % kModes;
  const std::uint32_t mBefore = input.U16();
  const std::uint32_t sBefore = input.U32();
  // Bytes that identification does not write keep what earlier frames left.
  Report outReport = SeededReport(input);
  outReport[0] = 0;
  IdentifyChecker checker(mode, outReport);
  testing::RecordingWindow window;
  WatchedClock clock([&](std::uint32_t ms) { checker.Slept(ms); });
  CUpdateFirmwareDlg* engine = nullptr;
  std::atomic<bool> stop{false};
  FuzzedPort port(
      input, checker,
      [](std::uint8_t shape, const ShapeParams& params, const Report&) {
        return Answer(shape, params);
      },
      [&](PortEvent event) {
        if (event == PortEvent::kVanish) engine->m_hDevice.store(kNoDevice);
        if (event == PortEvent::kWithdraw) {
          stop.store(true);
          checker.Stopped();
        }
      });
  CUpdateFirmwareDlg dialog(window, port, clock);
  engine = &dialog;
  dialog.ObserveStopRequest(stop);
  dialog.m_hDevice.store(FuzzedPort::kHandle);
  dialog.m_outReport = outReport;
  dialog.m_inReport = SeededReport(input);
  g_bLogEnabled.store(0);
  g_mVersion.store(mBefore);
  g_sVersion.store(sBefore);

  const bool identified = dialog.IdentifyDevice(mode);
  checker.CheckEnd(identified, mBefore, sBefore, g_mVersion.load(), g_sVersion.load());
}

}  // namespace
}  // namespace torva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::FuzzInput input(data, size);
  torva::fuzz::RunOnce(input);
  return 0;
}
