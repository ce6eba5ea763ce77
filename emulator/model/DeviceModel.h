#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "AppProgramming.h"
#include "OtaPull.h"
#include "Records.h"
#include "device/Framing.h"
#include "emulator/DeviceConfig.h"

namespace torva::emu {

// What the TORVA-LX2 does with the frames it is sent, in either mode. Not thread-safe: the
// emulated device serialises every call into it.
class DeviceModel {
 public:
  explicit DeviceModel(const DeviceConfig& config);

  struct Outcome {
    std::optional<Report> answer;
    bool leaveForOta = false;  // the device re-enumerates in OTA mode
  };
  Outcome TakeOutput(const Report& frame, const Faults& faults);

  // A new attachment in `mode`: what the device held for the previous one is gone. A unit
  // whose configuration page a cut left erased may come back otherwise (ErasedConfig).
  void Attach(DeviceMode mode);
  DeviceMode Mode() const { return mode_; }
  const Report& Current() const { return current_; }
  // The last frame asked for an answer that the firmware does not give: the read fails.
  bool AnswerWithheld() const { return withheld_; }
  void SetCurrent(const Report& report) { current_ = report; }
  // The answer a cut run left unread, as the device gave it (for a checksum, of `page`); it
  // changes nothing in the device.
  Report LeftAnswerOf(LeftAnswer kind, std::size_t page, const Faults& faults) const;

  std::uint16_t MVersion() const { return mVersion_; }
  std::uint32_t SVersion() const { return sVersion_; }
  void SetVersions(std::uint16_t mVersion, std::uint32_t sVersion);
  void SetOffersBeforeAccept(std::uint32_t offers) { offersBeforeAccept_ = offers; }
  void SetPieceSize(std::uint32_t pieceSize) { pieceSize_ = pieceSize; }
  std::uint32_t PieceSize() const { return pieceSize_; }
  std::optional<std::uint32_t> OfferedVersion() const { return offeredVersion_; }

  const AppProgramming& Programming() const { return programming_; }
  TransferOutcome LastTransfer() const;
  Records& GetRecords() { return records_; }
  const Records& GetRecords() const { return records_; }

 private:
  Outcome ApplicationFrame(const Report& frame, const Faults& faults);
  Outcome OtaFrame(const Report& frame, const Faults& faults);
  Outcome OtaCommand(const Report& frame, const Faults& faults);
  Report Information(const Faults& faults) const;
  Report Offer(const Report& frame, const Faults& faults);
  void Unexpected(const Report& frame);

  Records records_;
  DeviceMode mode_;
  std::uint16_t mVersion_;
  std::uint32_t sVersion_;
  std::uint16_t programmedMVersion_;
  std::uint32_t offersBeforeAccept_;
  std::uint32_t pieceSize_;
  Report current_{};
  AppProgramming programming_;
  std::unique_ptr<OtaPull> pull_;
  TransferOutcome previousTransfer_;
  std::uint32_t offersRefused_ = 0;
  bool offerAccepted_ = false;
  std::optional<std::uint32_t> offeredVersion_;
  const ErasedConfig erasedConfig_;
  bool versionLost_ = false;  // came back with its configuration page erased, kNoVersion
  bool withheld_ = false;
};

}  // namespace torva::emu
