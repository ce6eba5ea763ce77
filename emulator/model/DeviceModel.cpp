/*
 * Decides how the emulated unit reacts to each output frame and which answer, if any, goes back.
 * TakeOutput sends a frame down the application path, where AppProgramming handles erase, data,
 * commit and checksum, or down the OTA path, where OtaPull drives the transfer. Both helpers and
 * this class write to one Records, which gathers counters and protocol violations. Attach starts a
 * new attachment and has to run before any frame, because it creates the OtaPull that the OTA path
 * dereferences.
 */
#include "DeviceModel.h"

#include <string>

#include "Answers.h"

namespace torva::emu {
namespace {

// Skips byte 0, which holds the report ID, and prints bytes 1 to 4 as two hex digits each: 0a ff
// 00 01 becomes "0aff0001".
std::string FrameHead(const Report& frame) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 1; i <= 4; ++i) {
    text += kHex[frame[i] >> 4];
    text += kHex[frame[i] & 0xF];
  }
  return text;
}

}  // namespace

DeviceModel::DeviceModel(const DeviceConfig& config)
    : mode_(config.mode),
      mVersion_(config.mVersion),
      sVersion_(config.sVersion),
      programmedMVersion_(config.programmedMVersion),
      offersBeforeAccept_(config.offersBeforeAccept),
      pieceSize_(config.pieceSize),
      programming_(records_),
      erasedConfig_(config.erasedConfig) {
  // Goes through Attach so that pull_ exists from the start and an erased configuration page can
  // already override the configured mode.
  Attach(config.mode);
}

void DeviceModel::Attach(DeviceMode mode) {
  const bool erased = mode == DeviceMode::kApplication && programming_.ConfigErased();
  if (erased && erasedConfig_ == ErasedConfig::kOta) mode = DeviceMode::kOta;
  versionLost_ = erased && erasedConfig_ == ErasedConfig::kNoVersion;
  withheld_ = false;
  mode_ = mode;
  current_ = Report{};
  programming_.DropBuffer();
  // On the first call pull_ is still null. Later, an attachment in which no transfer started
  // leaves the older outcome in place, so LastTransfer can still report it.
  if (pull_ && pull_->Outcome().started) previousTransfer_ = pull_->Outcome();
  // The piece size is handed over here, so a SetPieceSize during an attachment counts from the
  // next one.
  pull_ = std::make_unique<OtaPull>(records_, pieceSize_);
  offersRefused_ = 0;
  offerAccepted_ = false;
  offeredVersion_.reset();
}

void DeviceModel::SetVersions(std::uint16_t mVersion, std::uint32_t sVersion) {
  mVersion_ = mVersion;
  sVersion_ = sVersion;
}

TransferOutcome DeviceModel::LastTransfer() const {
  return pull_->Outcome().started ? pull_->Outcome() : previousTransfer_;
}

DeviceModel::Outcome DeviceModel::TakeOutput(const Report& frame, const Faults& faults) {
  withheld_ = false;
  return mode_ == DeviceMode::kApplication ? ApplicationFrame(frame, faults)
                                           : OtaFrame(frame, faults);
}

DeviceModel::Outcome DeviceModel::ApplicationFrame(const Report& frame, const Faults& faults) {
  // Must come before the command check: while data is due, a frame is payload even if its bytes
  // look like a command word.
  if (programming_.WantsData()) {
    ++records_.counters.dataFrames;
    programming_.Data(frame);
    return {};
  }
  ++records_.counters.commandFrames;
  if (!IsCommandWord(frame)) {
    Unexpected(frame);
    return {};
  }
  bool completed = false;
  switch (frame[kOpcodePos]) {
    case CMD_GET_INFO:
      programming_.StartRun();
      // Its versions live in the configuration page, gone until a whole image is in.
      withheld_ = versionLost_ && programming_.ConfigErased();
      if (withheld_) return {};
      return {Information(faults)};
    case CMD_ERASE:
      return {programming_.Erase(frame)};
    case CMD_WRITE_DATA:
      return {programming_.Commit()};
    case CMD_WRITE_FLASH: {
      Report answer = programming_.Checksum(frame, faults.checksumMismatchPage, completed);
      // Checksum sets completed by reference; only then does the unit report the new version,
      // unless a fault keeps the old one.
      if (completed && !faults.keepMVersion) mVersion_ = programmedMVersion_;
      return {answer};
    }
    case CMD_ENTER_OTA:
      // No answer goes out; the flag makes the caller detach the unit and bring it back in OTA
      // mode.
      return {std::nullopt, true};
    default:
      Unexpected(frame);
      return {};
  }
}

DeviceModel::Outcome DeviceModel::OtaFrame(const Report& frame, const Faults& faults) {
  // A poll frame is let through even while an answer is awaited, so the host can poll again
  // instead of sending the data.
  if (pull_->AwaitingAnswer() && !IsPollFrame(frame)) {
    ++records_.counters.dataFrames;
    pull_->AnswerFrame(frame);
    return {};
  }
  if (IsCommandWord(frame)) return OtaCommand(frame, faults);
  ++records_.counters.commandFrames;
  if (pull_->AfterBadRequest()) {
    pull_->FrameAfterBadRequest();
  } else {
    Unexpected(frame);
  }
  return {};
}

DeviceModel::Outcome DeviceModel::OtaCommand(const Report& frame, const Faults& faults) {
  ++records_.counters.commandFrames;
  switch (frame[kOpcodePos]) {
    case CMD_GET_INFO:
      return {Information(faults)};
    case CMD_ERASE:
      return {Offer(frame, faults)};
    case CMD_OTA_POLL: {
      // The host clears the whole report before each poll; leftovers of an earlier frame
      // there mean it did not, though the device still takes the command word.
      if (!IsPollFrame(frame)) {
        records_.Violate(ViolationKind::kUnexpectedFrame,
                         "poll frame starting " + FrameHead(frame) + " with parameter bytes");
      }
      Report answer = pull_->Poll(faults);
      // Read after Poll, since that call may be the one that finishes the installation.
      if (const auto installed = pull_->InstalledVersion()) sVersion_ = *installed;
      return {answer};
    }
    default:
      if (pull_->AfterBadRequest()) {
        pull_->FrameAfterBadRequest();
      } else {
        Unexpected(frame);
      }
      return {};
  }
}

Report DeviceModel::LeftAnswerOf(LeftAnswer kind, std::size_t page, const Faults& faults) const {
  switch (kind) {
    case LeftAnswer::kInformation:
      return Information(faults);
    case LeftAnswer::kErase:
      return CommandAnswer(CMD_ERASE);
    case LeftAnswer::kCommit:
      return CommandAnswer(CMD_WRITE_DATA);
    case LeftAnswer::kChecksum:
      return programming_.ChecksumAnswer(page);
  }
  // Reached only by a value outside the enumerators; it yields an all-zero report.
  return Report{};
}

Report DeviceModel::Information(const Faults& faults) const {
  Report answer = CommandAnswer(CMD_GET_INFO);
  // A fault can replace the flash ID in either mode; the versions sit at positions that depend on
  // the mode.
  PutBe16(answer, kFlashIdPos, faults.flashId.value_or(kTorvaFlashId));
  if (mode_ == DeviceMode::kApplication) {
    PutBe16(answer, kMVersionPos, mVersion_);
    PutLe32(answer, kAppSVersionPos, sVersion_);
  } else {
    PutLe32(answer, kOtaSVersionPos, sVersion_);
  }
  return answer;
}

// The SoC takes a version offer only after it has refused the configured number of them;
// a refusal leaves byte 1 zero.
Report DeviceModel::Offer(const Report& frame, const Faults& faults) {
  ++records_.counters.offers;
  offeredVersion_ = GetLe32(frame, kOfferedVersionPos);
  // With offersBeforeAccept_ at 2, the first two offers raise offersRefused_ to 1 and 2 and the
  // third is accepted. Later offers in the same attachment are then accepted at once, unless
  // neverAcceptOffer is set.
  if (!offerAccepted_ && !faults.neverAcceptOffer && offersRefused_ >= offersBeforeAccept_) {
    offerAccepted_ = true;
  }
  if (!offerAccepted_ || faults.neverAcceptOffer) {
    ++offersRefused_;
    return Report{};
  }
  ++records_.counters.offersAccepted;
  return CommandAnswer(CMD_ERASE);
}

void DeviceModel::Unexpected(const Report& frame) {
  records_.Violate(ViolationKind::kUnexpectedFrame,
                   std::string(mode_ == DeviceMode::kApplication ? "application" : "OTA") +
                       " mode frame starting " + FrameHead(frame));
}

}  // namespace torva::emu
