#include "cli/ConsoleUpdater.h"

#include "core/Globals.h"

namespace torva::cli {
namespace {

// IdentifyDevice's mode argument for a device in OTA mode.
constexpr int kOtaModeArgument = 1;

}  // namespace

ConsoleUpdater::ConsoleUpdater(ConsoleWindow& window, HidPort& hid, Clock& clock)
    : CUpdateFirmwareDlg(window, hid, clock), console_(window) {}

ConsoleUpdater::~ConsoleUpdater() {
  OnClose();
}

bool ConsoleUpdater::IdentifyDevice(int mode) {
  const bool identified = CUpdateFirmwareDlg::IdentifyDevice(mode);
  DeviceReport device{mode == kOtaModeArgument, identified, std::nullopt, std::nullopt};
  if (identified) {
    // An OTA-mode device answers with its S version alone; the M version shown beside it is
    // the one read before the hand-over.
    if (!device.otaMode) device.mVersion = g_mVersion.load();
    device.sVersion = g_sVersion.load();
  }
  console_.DeviceIdentified(device);
  return identified;
}

void ConsoleUpdater::RunStageOne(const McuImage& image) {
  console_.StageStarted(Stage::kMicrocontroller, image.bytes.size());
  CUpdateFirmwareDlg::RunStageOne(image);
}

void ConsoleUpdater::RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) {
  console_.StageStarted(Stage::kSocPackage, length);
  CUpdateFirmwareDlg::RunStageTwo(bytes, length);
}

void ConsoleUpdater::OnPieceServed(std::uint32_t end, std::uint32_t) {
  console_.PieceServed(end);
}

}  // namespace torva::cli
