#pragma once

#include "cli/ConsoleWindow.h"
#include "core/UpdateFirmwareDlg.h"

namespace torva::cli {

// The engine as the console runs it: the same engine, which also tells the console's window
// what the dialog has no place for: each device identified with its mode and versions, each
// stage as it starts, and the bytes stage two has served.
class ConsoleUpdater final : public CUpdateFirmwareDlg {
 public:
  ConsoleUpdater(ConsoleWindow& window, HidPort& hid, Clock& clock);
  // The loops call back into this class, so they must end before it goes away.
  ~ConsoleUpdater() override;

  bool IdentifyDevice(int mode) override;
  void RunStageOne(const McuImage& image) override;
  void RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) override;
  void OnPieceServed(std::uint32_t end, std::uint32_t length) override;

 private:
  ConsoleWindow& console_;
};

}  // namespace torva::cli
