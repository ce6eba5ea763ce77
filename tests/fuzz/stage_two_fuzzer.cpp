// Stage two against a device whose every answer, read result and send result come from the
// fuzz input, held to the transfer's rules by StageTwoChecker. The package is a buffer of
// exactly its length, so a read outside it is caught by AddressSanitizer. The device never
// runs out of answers (its last ones go on for ever), so only the stage's own limits can end
// a run, and the checker holds every run to them.
#include <cstdint>
#include <memory>

#include "FuzzInput.h"
#include "FuzzedPort.h"
#include "StageTwoChecker.h"
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"
#include "log/UpdateLog.h"

namespace torva::fuzz {
namespace {

constexpr std::uint32_t kPackageVersion = 0x12300;
constexpr std::uint32_t kLongestPackage = 8192;
constexpr std::uint32_t kLongestPiece = 1536;
// A virtual millisecond quantum this long ends each 5 ms idle wait after two clock reads.
constexpr double kClockQuantumMs = 5.0;

// Shape 1: a data request with any sequence, offset and length; 2: one whose offset lies in
// the package or at its end and whose length is at most one past the longest piece; 3: a
// completion with any status.
Report Answer(std::uint8_t shape, const ShapeParams& params, std::uint32_t packageLength) {
  Report answer{};
  if (shape == 3) {
    PutCommandWord(answer, CMD_ENTER_OTA);
    answer[5] = params[0];
    return answer;
  }
  std::uint32_t offset = GetLe32(params, 4);
  std::uint32_t length = GetLe32(params, 8);
  if (shape == 2) {
    offset %= packageLength + 1;
    length %= kLongestPiece + 2;
  }
  PutCommandWord(answer, CMD_OTA_POLL);
  PutLe32(answer, 5, GetLe32(params, 0));
  PutLe32(answer, 9, offset);
  PutLe32(answer, 13, length);
  return answer;
}

std::unique_ptr<std::uint8_t[]> MakePackage(std::uint32_t length) {
  auto package = std::make_unique<std::uint8_t[]>(length);
  for (std::uint32_t i = 0; i < length; ++i)
    package[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  return package;
}

void RunOnce(FuzzInput& input) {
  const std::uint32_t packageLength = 1 + input.U16() % kLongestPackage;
  const std::uint8_t setup = input.U8();
  const bool force = (setup & 1) != 0;
  const bool deviceBehind = (setup & 2) != 0;
  const int initialProgress = (setup & 4) != 0 ? 64 : 0;
  const auto package = MakePackage(packageLength);
  const std::span<const std::uint8_t> packageBytes(package.get(), packageLength);

  testing::RecordingWindow window;
  window.SetProgressRange(0, 164);
  window.SetProgressPos(initialProgress);
  testing::VirtualClock clock(kClockQuantumMs);
  clock.SetYields(false);  // one thread: nobody to yield to
  StageTwoChecker checker(packageBytes, initialProgress, window, clock);
  CUpdateFirmwareDlg* engine = nullptr;
  FuzzedPort port(
      input, checker,
      [&](std::uint8_t shape, const ShapeParams& params, const Report&) {
        return Answer(shape, params, packageLength);
      },
      [&](PortEvent event) {
        if (event == PortEvent::kVanish) return engine->m_hDevice.store(kNoDevice);
        engine->m_bStartUpdate.store(0);
        checker.Withdrawn();
      },
      InputEnd::kRepeatsLast);
  CUpdateFirmwareDlg dialog(window, port, clock);
  engine = &dialog;
  dialog.m_hDevice.store(FuzzedPort::kHandle);
  dialog.m_hOtaDevice.store(FuzzedPort::kHandle);
  dialog.m_bStartUpdate.store(1);
  dialog.m_bForce.store(force ? 1 : 0);
  dialog.m_packageVersion.store(kPackageVersion);
  g_bLogEnabled.store(0);
  g_mVersion.store(input.U16());
  g_sVersion.store(deviceBehind ? kPackageVersion - 0x100 : kPackageVersion + (setup >> 3));

  dialog.RunStageTwo(package.get(), packageLength);
  checker.CheckEnd(force || deviceBehind, g_mVersion.load(), kPackageVersion);
}

}  // namespace
}  // namespace torva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::FuzzInput input(data, size);
  torva::fuzz::RunOnce(input);
  return 0;
}
