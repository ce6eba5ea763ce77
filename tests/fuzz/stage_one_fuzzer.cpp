// Stage one against a device whose every answer, read result and send result come from the
// fuzz input, and whose every transfer takes a time the input sets, held to its rules by
// StageOneChecker. The image and its checksum table are
// buffers of exactly their size, so a read outside them is caught by AddressSanitizer.
#include <cstdint>
#include <memory>

#include "FuzzInput.h"
#include "FuzzedPort.h"
#include "StageOneChecker.h"
#include "WatchedClock.h"
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "device/ForwardingPort.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ZlibCrc.h"
#include "log/UpdateLog.h"

namespace torva::fuzz {
namespace {

constexpr std::uint32_t kPackageVersion = 0x12300;
constexpr std::uint16_t kImageVersion = 0x0115;
constexpr std::size_t kPageSize = 512;
// Bits 2..7 of the setup flags: how long each transfer takes, in steps of 100 ms, up to 6.3 s
// (a device that answers just before the backend gives up on it).
constexpr int kPaceShift = 2;
constexpr double kPaceStepMs = 100;

// The fuzzed device, each of whose stream transfers takes `paceMs` on the stage's clock once
// it has been made: the checker sees each call at the time it began.
class PacedPort final : public ForwardingPort {
 public:
  PacedPort(HidPort& inner, testing::VirtualClock& clock, double paceMs)
      : ForwardingPort(inner), m_clock(clock), m_paceMs(paceMs) {}

  bool Write(HidHandle handle, std::span<const std::uint8_t> report) override {
    const bool ok = ForwardingPort::Write(handle, report);
    m_clock.Advance(m_paceMs);
    return ok;
  }
  bool Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) override {
    const bool ok = ForwardingPort::Read(handle, report, timeoutMs);
    m_clock.Advance(m_paceMs);
    return ok;
  }

 private:
  testing::VirtualClock& m_clock;
  double m_paceMs;
};

// The image (pages of distinct bytes) and its table of page CRCs, made once.
struct FuzzImage {
  FuzzImage() {
    for (std::size_t i = 0; i < kMcuImageSize; ++i)
      bytes[i] = static_cast<std::uint8_t>((i * 40503u) >> 7);
    for (std::size_t page = 0; page < kMcuPageCount; ++page) {
      const std::uint32_t crc =
          testing::ZlibCrc(std::span<const std::uint8_t>(&bytes[page * kPageSize], kPageSize));
      for (int i = 0; i < 4; ++i)
        checksums[page * 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
  }
  std::unique_ptr<std::uint8_t[]> bytes = std::make_unique<std::uint8_t[]>(kMcuImageSize);
  std::unique_ptr<std::uint8_t[]> checksums = std::make_unique<std::uint8_t[]>(kMcuPageCount * 4);
  McuImage image{
      std::span<const std::uint8_t, kMcuImageSize>(bytes.get(), kMcuImageSize),
      std::span<const std::uint8_t, kMcuPageCount * 4>(checksums.get(), kMcuPageCount * 4),
      kImageVersion};
};

const FuzzImage& Image() {
  static const FuzzImage image;
  return image;
}

// Shape 1: the device's own answer to the last frame (the page's checksum after a flash
// command, the flash id and a version from the parameters after GET_INFO); 2: the same with
// a wrong checksum; 3: the last command word with the parameters in bytes 5..16.
Report Answer(std::uint8_t shape, const ShapeParams& params, const Report& lastSent) {
  Report answer{};
  std::copy(lastSent.begin() + 1, lastSent.begin() + 5, answer.begin() + 1);
  if (shape == 3) {
    std::copy(params.begin(), params.end(), answer.begin() + 5);
    return answer;
  }
  if (lastSent[2] == CMD_GET_INFO) {
    answer[5] = 0x01;
    answer[6] = 0x1F;
    answer[7] = params[0];
    answer[8] = params[1];
  }
  const std::uint32_t page = GetLe32(lastSent, 5) / kPageSize;
  if (lastSent[2] == CMD_WRITE_FLASH && page < kMcuPageCount) {
    const std::uint32_t flip = shape == 2 ? (GetLe32(params, 0) | 1u) : 0u;
    PutLe32(answer, 5, Image().image.PageChecksum(page) ^ flip);
  }
  return answer;
}

void RunOnce(FuzzInput& input) {
  StageOneStart start;
  start.mVersion = input.U16();
  start.sVersion = input.U32();
  start.packageVersion = kPackageVersion;
  const std::uint8_t flags = input.U8();
  start.force = (flags & 1) != 0;
  start.progress = (flags & 2) != 0 ? 100 : 0;
  start.outReport = SeededReport(input);
  start.outReport[0] = 0;
  const double paceMs = (flags >> kPaceShift) * kPaceStepMs;
  const Report inReport = SeededReport(input);

  StageOneChecker* watcher = nullptr;
  WatchedClock clock([&](std::uint32_t ms) { watcher->Slept(ms); });
  StageOneChecker checker(Image().image, start, clock);
  watcher = &checker;
  testing::RecordingWindow window;
  window.SetProgressRange(0, 164);
  window.SetProgressPos(start.progress);
  window.EnableUpdateButton(true);
  window.ClearCalls();
  CUpdateFirmwareDlg* engine = nullptr;
  FuzzedPort fuzzedPort(input, checker, Answer, [&](PortEvent event) {
    if (event == PortEvent::kVanish) engine->m_hDevice.store(kNoDevice);
  });
  PacedPort port(fuzzedPort, clock, paceMs);
  CUpdateFirmwareDlg dialog(window, port, clock);
  engine = &dialog;
  dialog.m_hDevice.store(FuzzedPort::kHandle);
  dialog.m_hAppDevice.store(FuzzedPort::kHandle);
  dialog.m_bStartUpdate.store(1);
  dialog.m_bForce.store(start.force ? 1 : 0);
  dialog.m_packageVersion.store(kPackageVersion);
  dialog.m_outReport = start.outReport;
  dialog.m_inReport = inReport;
  g_bLogEnabled.store(0);
  g_mVersion.store(start.mVersion);
  g_sVersion.store(start.sVersion);

  dialog.RunStageOne(Image().image);
  checker.CheckEnd(window, dialog.m_bStageTwoPending.load() != 0, g_mVersion.load());
}

}  // namespace
}  // namespace torva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::FuzzInput input(data, size);
  torva::fuzz::RunOnce(input);
  return 0;
}
